#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/point_array.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/laz_item.hpp"
#include "input/laz/point14_decoder.hpp"

namespace cloudthin::laz {

// The fixed part of a layered chunk (laz-format §3.3.2, §7.1).
struct layered_chunk_layout {
    std::uint32_t point_count; // the chunk's own u32: all its points, the raw first one included
    std::size_t size;          // record + 4 + 4 × layers + Σ layer sizes
};

// Reads the raw record, the point count and every item's layer sizes starting at bytes[0].
// Throws error when the chunk, layers included, does not fit in `bytes`.
layered_chunk_layout read_layered_chunk_layout(std::span<const std::byte> bytes,
                                               std::span<const laz_item> items);

// Decodes layered chunks one after another, keeping its model storage from one to the next so
// that a thread needs only one.
class layered_chunk_decoder {
  public:
    // Writes point_count rows of the chunk at bytes[0] into out[0..point_count), decoding only
    // the POINT14 XY and Z layers and skipping every other layer. Throws error when the chunk is
    // corrupt.
    void decode(std::span<const std::byte> bytes, std::span<const laz_item> items,
                std::size_t point_count, const coordinate_transform& transform, point_xyz* out);

  private:
    point14_decoder point14_;
};

// The same with a decoder kept per calling thread.
void decode_layered_chunk(std::span<const std::byte> bytes, std::span<const laz_item> items,
                          std::size_t point_count, const coordinate_transform& transform,
                          point_xyz* out);

} // namespace cloudthin::laz
