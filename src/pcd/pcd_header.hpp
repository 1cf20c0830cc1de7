#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cloudthin {

// The eleven PCD 0.7 header lines for an unorganised x, y, z float cloud of `point_count` points,
// the last one "DATA {data_kind}", each ended by a line feed.
std::string format_pcd_header(std::size_t point_count, std::string_view data_kind);

} // namespace cloudthin
