#pragma once

#include "common/point_array.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cloudthin {

// The voxel coordinates of `points` in `out`, three a point (x, y, z): floor(c / voxel_size),
// as voxel_coordinate gives them one by one (0 for a quotient beyond the signed 64-bit range),
// several points at once where the processor can. Whether every quotient was within range.
bool floor_quotients(std::span<const point_xyz> points, double voxel_size, std::int64_t* out);

// How many points floor_quotients is best given at a time by a caller with a buffer of its own.
inline constexpr std::size_t quotient_run = 256;

} // namespace cloudthin
