#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cloudthin {

// The usage synopsis for program_name: "用法: " and the argument list wrapped for an
// 80-column terminal, ending with a line feed.
std::string format_usage(std::string_view program_name);

// The whole help screen: the synopsis, the description and each argument with its help text,
// the texts wrapped at their spaces to `width` columns.
std::string format_help(std::string_view program_name, std::size_t width = 80);

} // namespace cloudthin
