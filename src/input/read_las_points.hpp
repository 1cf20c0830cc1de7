#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "common/point_array.hpp"

namespace cloudthin {

// Every point record of a LAS or LAZ file, in file order, as scaled coordinates. The form is told
// from the content. Throws error when the file cannot be read or is not a valid LAS/LAZ file.
point_array read_las_points(const std::string& filepath);

// The same for a whole file already in memory, decoding compressed chunks on `workers` threads
// (0 = one per core).
point_array decode_las_points(std::span<const std::byte> file, unsigned workers = 0);

} // namespace cloudthin
