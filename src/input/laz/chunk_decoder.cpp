/*
 * Builds the decoder object that matches a file's compressor: layered gets the layered decoder,
 * and every other compressed kind shares the pointwise one.
 */
#include "input/laz/chunk_decoder.hpp"

#include "input/laz/layered_chunk.hpp"
#include "input/laz/pointwise_chunk.hpp"

#include <cassert>

namespace cloudthin::laz {

std::unique_ptr<chunk_decoder> make_chunk_decoder(compressor c) {
    assert(c != compressor::none && "uncompressed records have no chunks");
    if (c == compressor::layered)
        return std::make_unique<layered_chunk_decoder>();
    return std::make_unique<pointwise_chunk_decoder>();
}

} // namespace cloudthin::laz
