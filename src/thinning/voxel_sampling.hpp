#pragma once

#include "common/point_array.hpp"

namespace cloudthin {

// One point per occupied cube of edge voxel_size (corners at its integer multiples): the mean of
// the cube's points, in ascending (ix, iy, iz) order. The points unchanged when voxel_size <= 0
// or there are none. Throws error for a nan size, a nan coordinate, or a voxel coordinate
// beyond the signed 64-bit range.
point_array voxel_sampling(point_array points, double voxel_size);

} // namespace cloudthin
