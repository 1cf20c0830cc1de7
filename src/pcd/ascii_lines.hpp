#pragma once

#include "common/point_array.hpp"
#include "pcd/format_fixed6.hpp"

#include <cstddef>
#include <span>

namespace cloudthin {

// What format_ascii_lines writes for one point, at most.
inline constexpr std::size_t ascii_line_max_chars = 3 * fixed6_max_chars + 3;

// Points per block handed to one write: about 300 KB of typical text, still in the core's cache
// when write() copies it, which measured clearly cheaper than blocks of a few megabytes.
inline constexpr std::size_t ascii_block_points = 8192;

// Writes one "x y z\n" line per point, six decimals each; returns the end.
char* format_ascii_lines(std::span<const point_xyz> points, char* out);

} // namespace cloudthin
