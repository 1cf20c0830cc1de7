#pragma once

#include <optional>
#include <string_view>

namespace cloudthin {

// The value of text read as a decimal floating-point number, or nullopt when it is not one.
// Accepted: white space around it (Unicode spaces included), an optional sign, decimal
// digits (any Unicode decimal digit) with at most one point, an optional exponent, single
// underscores between digits, and inf, infinity or nan in any letter case. Correctly rounded;
// too large gives an infinity, too small a subnormal or zero.
std::optional<double> parse_number(std::string_view text);

} // namespace cloudthin
