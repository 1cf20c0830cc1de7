#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cloudthin {

// Text that starts at column `indent` broken at its spaces so that no line passes `width`
// columns (display_width counts them): a space where a line ends becomes a line feed followed by
// `indent` spaces, and every other character stays as it is. A word too long for a line of its
// own stands alone on one. The first line's indent is the caller's; no line feed at the end.
std::string wrap_words(std::string_view text, std::size_t indent, std::size_t width);

} // namespace cloudthin
