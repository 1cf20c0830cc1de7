#pragma once

#include <cstddef>

#include "common/point_array.hpp"
#include "thinning/voxel_grid.hpp"

namespace cloudthin {

// Whether average_voxels_by_buckets can take a cloud of n points on this grid: its keys less
// their leading digit, together with a point position, must fit in 64 bits.
bool fits_voxel_buckets(const voxel_grid& grid, std::size_t n);

// The mean of each occupied voxel in key order, sums from +0.0 in input order. Needs 16 bytes a
// point while sorting, then 8 a point besides the 24 a voxel of the result.
point_array average_voxels_by_buckets(const point_array& points, const voxel_grid& grid);

} // namespace cloudthin
