#pragma once

#include "common/point_stream.hpp"
#include "thinning/voxel/voxel_limits.hpp"

#include <memory>

namespace cloudthin {

// One point per occupied cube of edge voxel_size (corners at its integer multiples): the mean of
// the cube's points, in ascending (ix, iy, iz) order; with limits.means_to_float32, possibly
// narrowed to float32 (point_stream::rounded_to_float32 then tells). Reads the whole input before
// it returns, keeping its state within `limits.memory_budget` bytes as far as it can: past that,
// points go to temporary files in `limits.spill_folder`. The input stream itself when voxel_size <=
// 0 or it holds no points. Throws error for a nan size (before reading), for the first point in
// input order with a nan coordinate or a voxel coordinate beyond the signed 64-bit range, and when
// a temporary file cannot be made or written.
std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size, const voxel_limits& limits);

// The same with the limits of this process as it runs now, temporaries in the current directory.
std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size);

} // namespace cloudthin
