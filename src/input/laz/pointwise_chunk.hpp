#pragma once

#include <cstddef>
#include <span>

#include "common/point_array.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/laz_item.hpp"

namespace cloudthin::laz {

std::size_t decode_pointwise_chunk(std::span<const std::byte> bytes, std::span<const laz_item> items,
                                   std::size_t point_count, const coordinate_transform& transform,
                                   point_xyz* out);

} // namespace cloudthin::laz
