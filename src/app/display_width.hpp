#pragma once

#include <cstddef>
#include <string_view>

namespace cloudthin {

// Columns that UTF-8 text takes on a terminal: two for the East Asian wide and full-width
// characters (Chinese, the full-width comma, the ideographic full stop), none for combining
// marks and zero-width characters, one for everything else, damaged bytes included.
std::size_t display_width(std::string_view text);

} // namespace cloudthin
