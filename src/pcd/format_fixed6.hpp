#pragma once

#include <cstddef>

namespace cloudthin {

// Longest text format_fixed6 writes: a sign, the 309 integer digits of the largest double, the
// point and six decimals.
inline constexpr std::size_t fixed6_max_chars = 317;

// Writes `value` at `out` in fixed notation with exactly six decimals, correctly rounded (half to
// even on the exact binary value), "-" whenever the sign bit is set, never an exponent; non-finite
// values as "nan", "inf" or "-inf". Returns the end of the text; may also overwrite a few bytes
// past it, but never more than fixed6_max_chars from `out`.
char* format_fixed6(char* out, double value);

} // namespace cloudthin
