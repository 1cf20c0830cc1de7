#pragma once

#include <string>

#include "common/point_array.hpp"

namespace cloudthin {

// Writes the points as a PCD 0.7 file with binary float32 data, replacing `filepath` only once
// the file is complete. Throws error when the file cannot be created or written.
void write_pcd_binary(const std::string& filepath, const point_array& points);

} // namespace cloudthin
