#pragma once

#include <string>

#include "common/point_array.hpp"
#include "common/point_stream.hpp"
#include "pcd/pcd_write_summary.hpp"

namespace cloudthin {

// Writes the stream as a PCD 0.7 file with ascii data (six decimals): the header with
// n = points.size() before the first block is pulled, then every block as it comes; replaces
// `filepath` only once the file is complete. Throws error when the file cannot be created or
// written, and when the stream yields a different number of points than its size(); then nothing
// replaces `filepath`. The summary's rounding figures are 0: the doubles are written as they are.
pcd_write_summary write_pcd_ascii(const std::string& filepath, point_stream& points);

// The same for a cloud already in memory.
void write_pcd_ascii(const std::string& filepath, const point_array& points);

} // namespace cloudthin
