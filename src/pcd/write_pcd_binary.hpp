#pragma once

#include "common/point_stream.hpp"
#include "pcd/pcd_write_summary.hpp"

#include <string>

namespace cloudthin {

// Writes the stream as a PCD 0.7 file with binary float32 data: the header with
// n = points.size() before the first block is pulled, then every block as it comes; replaces
// `filepath` only once the file is complete. Throws error when the file cannot be created or
// written, and when the stream yields a different number of points than its size(); then nothing
// replaces `filepath`. The summary gives the largest rounding of a coordinate to float32 (for a
// stream whose points were narrowed on the way, point_stream::rounded_to_float32).
pcd_write_summary write_pcd_binary(const std::string& filepath, point_stream& points);

} // namespace cloudthin
