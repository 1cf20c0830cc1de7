#pragma once

#include "common/point_array.hpp"
#include "common/point_array_stream.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"

#include <string>

namespace cloudthin {

// For tests: the PCD writers for a cloud already in memory, handed over as one block.
inline void write_pcd_ascii(const std::string& filepath, const point_array& points) {
    point_array_stream stream(points, points.size());
    write_pcd_ascii(filepath, stream);
}

inline void write_pcd_binary(const std::string& filepath, const point_array& points) {
    point_array_stream stream(points, points.size());
    write_pcd_binary(filepath, stream);
}

} // namespace cloudthin
