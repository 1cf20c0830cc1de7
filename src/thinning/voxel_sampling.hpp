#pragma once

#include <memory>

#include "common/point_stream.hpp"

namespace cloudthin {

// One point per occupied cube of edge voxel_size (corners at its integer multiples): the mean of
// the cube's points, in ascending (ix, iy, iz) order. Reads the whole input before it returns;
// keeps 40 to 64 bytes per occupied voxel, not per point. The input stream itself when
// voxel_size <= 0 or it holds no points. Throws error for a nan size (before reading), and for
// the first point in input order with a nan coordinate or a voxel coordinate beyond the signed
// 64-bit range.
std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size);

} // namespace cloudthin
