#pragma once

#include "common/point_array.hpp"
#include "thinning/voxel_grid.hpp"

namespace cloudthin {

// The mean of each occupied voxel in key order, sums from +0.0 in input order, for a grid whose
// keys fit in 64 bits. Needs 16 to 20 bytes a point while sorting, then 8 to 12 a point besides
// the 24 a voxel of the result.
point_array average_voxels_by_buckets(const point_array& points, const voxel_grid& grid);

} // namespace cloudthin
