#pragma once

#include "common/coordinate_transform.hpp"
#include "common/point_array.hpp"
#include "input/byte_source.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/laz_item.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cloudthin::laz {

// Decodes the chunks of one compressor, one chunk after another, a block of points per call.
// A reader chooses the decoder once per file and calls it once per block, never per point; an
// object keeps its storage from one chunk to the next and serves one thread.
class chunk_decoder {
  public:
    virtual ~chunk_decoder() = default;

    // Starts the chunk of `point_count` points at `offset` in `source`, using bytes up to `limit`
    // (exclusive, within the source) and none beyond; `items` is a list read_laszip_vlr accepted
    // for the decoder's compressor. Throws error when the decoder cannot take the item list,
    // chunk_damage when the chunk's start does not fit.
    virtual void begin(const byte_source& source, std::uint64_t offset, std::uint64_t limit,
                       std::span<const laz_item> items, std::uint64_t point_count,
                       const coordinate_transform& transform) = 0;

    // Decodes the next min(out.size(), points left) points into out; returns how many (0 once
    // the chunk is done). Throws chunk_damage when the chunk is corrupt.
    virtual std::size_t decode(std::span<point_xyz> out) = 0;

    // Once every point is decoded: the offset one past the last byte the chunk used, where the
    // next chunk of a sequence starts.
    virtual std::uint64_t end_offset() const = 0;
};

// The decoder of `c`'s chunks (pointwise or layered; not `none`).
std::unique_ptr<chunk_decoder> make_chunk_decoder(compressor c);

} // namespace cloudthin::laz
