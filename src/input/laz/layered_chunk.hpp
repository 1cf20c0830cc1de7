#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/point_array.hpp"
#include "input/byte_source.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/byte_window.hpp"
#include "input/laz/laz_item.hpp"
#include "input/laz/point14_decoder.hpp"

namespace cloudthin::laz {

// The fixed part of a layered chunk (laz-format §3.3.2, §7.1).
struct layered_chunk_layout {
    std::uint32_t point_count; // the chunk's own u32: all its points, the raw first one included
    std::size_t size;          // record + 4 + 4 × layers + Σ layer sizes
};

// Reads the raw record, the point count and every item's layer sizes of the chunk at `offset` in
// `source`. Throws chunk_damage when the chunk, layers included, does not fit before `limit`.
layered_chunk_layout read_layered_chunk_layout(const byte_source& source, std::uint64_t offset,
                                               std::uint64_t limit,
                                               std::span<const laz_item> items);

// Decodes one layered chunk (compressor 3, point formats 6-10) a piece at a time, reading only
// the POINT14 XY and Z layers, each through a window of `piece_size` bytes; every other layer is
// skipped unread. It keeps its model storage and buffers from one chunk to the next; one object
// per thread.
class layered_chunk_decoder {
  public:
    explicit layered_chunk_decoder(std::size_t piece_size = byte_window::default_piece_size);

    // Starts the chunk of `point_count` points at `offset` in `source`, using bytes up to
    // `limit` (exclusive, within the source) and none beyond. Throws error when the item list is
    // unsupported, chunk_damage when the chunk's fixed part and layers do not fit.
    void begin(const byte_source& source, std::uint64_t offset, std::uint64_t limit,
               std::span<const laz_item> items, std::uint64_t point_count,
               const coordinate_transform& transform);

    // Decodes the next min(out.size(), points left) points into out; returns how many (0 once
    // the chunk is done). Throws chunk_damage when the chunk is corrupt (e.g. a layer runs out).
    std::size_t decode(std::span<point_xyz> out);

  private:
    std::vector<std::byte> fixed_part_;
    byte_window xy_;
    byte_window z_;
    point14_decoder point14_;
};

} // namespace cloudthin::laz
