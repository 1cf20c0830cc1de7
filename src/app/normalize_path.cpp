#include "app/normalize_path.hpp"

namespace cloudthin {

std::string normalize_path(std::string_view path) { return path.empty() ? "." : std::string(path); }

} // namespace cloudthin
