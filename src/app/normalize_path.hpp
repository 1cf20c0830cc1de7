#pragma once

#include <string>
#include <string_view>

namespace cloudthin {

// Lexical normalisation: root kept ("/" or exactly "//"), empty and "." components dropped,
// ".." kept; an empty result is ".".
std::string normalize_path(std::string_view path);

} // namespace cloudthin
