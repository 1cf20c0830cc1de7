#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "common/point_array.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/laz_item.hpp"

namespace cloudthin::laz {

// Decoder of pointwise chunks (compressors 1 and 2, point formats 0-5). It keeps its models from
// one chunk to the next, so a thread that decodes many chunks allocates them once.
class pointwise_chunk_decoder {
  public:
    pointwise_chunk_decoder();
    ~pointwise_chunk_decoder();
    pointwise_chunk_decoder(const pointwise_chunk_decoder&) = delete;
    pointwise_chunk_decoder& operator=(const pointwise_chunk_decoder&) = delete;

    // See decode_pointwise_chunk.
    std::size_t decode(std::span<const std::byte> bytes, std::span<const laz_item> items,
                       std::size_t point_count, const coordinate_transform& transform,
                       point_xyz* out);

  private:
    struct item_decoders;
    std::unique_ptr<item_decoders> decoders_;
};

// Decodes one pointwise chunk whose first byte (the raw first record) is bytes[0], writing
// point_count rows to out[0..point_count). Returns the number of bytes the chunk occupies (raw
// record + bytes the arithmetic decoder consumed). Throws error when the chunk needs more bytes
// than `bytes` holds or is otherwise corrupt.
std::size_t decode_pointwise_chunk(std::span<const std::byte> bytes,
                                   std::span<const laz_item> items, std::size_t point_count,
                                   const coordinate_transform& transform, point_xyz* out);

} // namespace cloudthin::laz
