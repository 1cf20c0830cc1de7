#include "input/read_las_points.hpp"

#include "common/error.hpp"

namespace cloudthin {

point_array read_las_points(const std::string&) { throw error("尚未实现"); }
point_array decode_las_points(std::span<const std::byte>) { throw error("尚未实现"); }

} // namespace cloudthin
