#pragma once

#include "common/point_stream.hpp"

#include <string>

namespace cloudthin {

// Writes the stream as a PCD 0.7 file with ascii data (six decimals): the header with
// n = points.size() before the first block is pulled, then every block as it comes; replaces
// `filepath` only once the file is complete. Throws error when the file cannot be created or
// written, and when the stream yields a different number of points than its size(); then nothing
// replaces `filepath`. The doubles are written as they are, so there is no rounding to report.
void write_pcd_ascii(const std::string& filepath, point_stream& points);

} // namespace cloudthin
