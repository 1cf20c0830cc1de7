#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/point_array.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/laz_item.hpp"

namespace cloudthin::laz {

struct layered_chunk_layout {
    std::uint32_t point_count;
    std::size_t size;
};

layered_chunk_layout read_layered_chunk_layout(std::span<const std::byte> bytes,
                                               std::span<const laz_item> items);

void decode_layered_chunk(std::span<const std::byte> bytes, std::span<const laz_item> items,
                          std::size_t point_count, const coordinate_transform& transform,
                          point_xyz* out);

} // namespace cloudthin::laz
