#pragma once

#include "common/run_options.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace cloudthin {

// The help option was reached: text is the help screen for standard output.
struct help_screen {
    std::string text;
};

// The command line is not valid: message names the problem; text is the usage synopsis and the
// error line for standard error.
struct usage_error {
    std::string message;
    std::string text;
};

using parse_outcome = std::variant<run_options, help_screen, usage_error>;

// The arguments after the program's own name: options and positionals in any order, an option's
// value as the next argument or after "=", unique prefixes of long options, the last occurrence
// of an option winning, "--" ending the options, and the help option acting where the scan
// reaches it (classify_argument says which arguments are values). program_name is the
// invocation name shown in the usage synopsis and the error line; help_width is the width the
// help screen's texts wrap to. Never exits or throws error.
parse_outcome parse_command_line(std::string_view program_name, std::span<const std::string> args,
                                 std::size_t help_width = 80);

} // namespace cloudthin
