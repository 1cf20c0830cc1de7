#pragma once

#include "common/coordinate_transform.hpp"
#include "common/point_array.hpp"

#include <cstddef>

namespace cloudthin {

// Scaled coordinates of `count` uncompressed records of `record_length` bytes starting at
// `records` (X, Y, Z are the first three i32 of every format).
void convert_las_records(const std::byte* records, std::size_t count, std::size_t record_length,
                         const coordinate_transform& transform, point_xyz* out);

} // namespace cloudthin
