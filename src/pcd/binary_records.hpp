#pragma once

#include <cstddef>
#include <span>

#include "common/point_array.hpp"

namespace cloudthin {

// Bytes of one point in the binary data section: x, y, z as little-endian float32.
inline constexpr std::size_t binary_record_size = 12;

// Points per block handed to one write: 3 MiB.
inline constexpr std::size_t binary_block_points = 262144;

// Writes the binary records of `points`, each double narrowed to the nearest float (ties to
// even, infinity beyond the float range); returns the end.
char* pack_binary_records(std::span<const point_xyz> points, char* out);

} // namespace cloudthin
