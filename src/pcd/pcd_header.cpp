/*
 * Builds the text header that the PCD writers put in front of their point data, from fixed lines
 * and the two values that vary.
 */
#include "pcd/pcd_header.hpp"

namespace cloudthin {

std::string format_pcd_header(std::size_t point_count, std::string_view data_kind) {
    const std::string count = std::to_string(point_count);
    std::string header = "# .PCD v0.7 - Point Cloud Data file format\n"
                         "VERSION 0.7\n"
                         "FIELDS x y z\n"
                         "SIZE 4 4 4\n"
                         "TYPE F F F\n"
                         "COUNT 1 1 1\n";
    // POINTS must equal WIDTH times HEIGHT, so with HEIGHT 1 the count goes into both.
    header += "WIDTH " + count + "\n";
    header += "HEIGHT 1\n"
              "VIEWPOINT 0 0 0 1 0 0 0\n";
    header += "POINTS " + count + "\n";
    header += "DATA ";
    header += data_kind;
    header += '\n';
    return header;
}

} // namespace cloudthin
