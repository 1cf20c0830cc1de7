#pragma once

#include <string>

#include "common/point_array.hpp"

namespace cloudthin {

// Writes the points as a PCD 0.7 file with ascii data (six decimals), replacing `filepath` only
// once the file is complete. Throws error when the file cannot be created or written.
void write_pcd_ascii(const std::string& filepath, const point_array& points);

} // namespace cloudthin
