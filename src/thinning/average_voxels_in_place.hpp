#pragma once

#include "common/point_array.hpp"
#include "thinning/voxel_grid.hpp"

namespace cloudthin {

// Replaces the points by the mean of each occupied voxel in (ix, iy, iz) order, sums from +0.0 in
// input order, for any grid, with 12 (beyond 2^32 points 16) bytes a point besides the points
// themselves. Several times slower than average_voxels_by_buckets: for keys too wide for it.
void average_voxels_in_place(point_array& points, const voxel_grid& grid);

} // namespace cloudthin
