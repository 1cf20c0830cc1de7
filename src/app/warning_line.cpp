/*
 * Joins the prefix, path and text as they are, without escaping anything.
 */
#include "app/warning_line.hpp"

namespace cloudthin {

std::string warning_line(std::string_view path, std::string_view text) {
    std::string line = "警告：";
    line += path;
    line += ": ";
    line += text;
    return line;
}

} // namespace cloudthin
