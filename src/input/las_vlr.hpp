#pragma once

#include "input/byte_source.hpp"
#include "input/las_header.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace cloudthin {

// The payload of the LASzip VLR (user id "laszip encoded", record id 22204), if the VLR walk
// between the header and the point data finds one. The walk stops at the first VLR that does not
// fit before the point data, as a VLR count the space cannot hold is common in the wild.
std::optional<std::vector<std::byte>> find_laszip_vlr(const byte_source& file,
                                                      const las_header& header);

} // namespace cloudthin
