#pragma once

#include <string>
#include <string_view>

namespace cloudthin {

// "警告：{path}: {text}", without a line feed. Every warning names the file it concerns, so that
// the lines of several runs sharing one log can be told apart.
std::string warning_line(std::string_view path, std::string_view text);

} // namespace cloudthin
