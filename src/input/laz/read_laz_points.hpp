#pragma once

#include <cstddef>
#include <span>

#include "common/point_array.hpp"
#include "input/las_header.hpp"
#include "input/laz/laszip_vlr.hpp"

namespace cloudthin::laz {

// Decodes every point of a LAZ file held in memory, chunks in parallel on `workers` threads
// (0 = one per core). Throws error for damaged or unsupported data.
point_array read_laz_points(std::span<const std::byte> file, const las_header& header,
                            const laszip_info& info, unsigned workers);

} // namespace cloudthin::laz
