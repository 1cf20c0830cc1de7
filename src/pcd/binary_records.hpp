#pragma once

#include "common/point_array.hpp"
#include "pcd/pcd_write_summary.hpp"

#include <cstddef>
#include <span>

namespace cloudthin {

// Bytes of one point in the binary data section: x, y, z as little-endian float32.
inline constexpr std::size_t binary_record_size = 12;

// Points per block handed to one write: 3 MiB.
inline constexpr std::size_t binary_block_points = 262144;

// Writes the binary records of `points`, each double narrowed to the nearest float (ties to
// even, infinity beyond the float range); returns the end.
char* pack_binary_records(std::span<const point_xyz> points, char* out);

// The same, and raises `rounding` to the largest narrowing error among these points when that is
// larger than the one it holds, so a run of calls over consecutive points ends with the summary of
// them all.
char* pack_binary_records_tracking_rounding(std::span<const point_xyz> points, char* out,
                                            pcd_write_summary& rounding);

} // namespace cloudthin
