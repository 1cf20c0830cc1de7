#include "app/normalize_path.hpp"

namespace cloudthin {

std::string normalize_path(std::string_view path) {
    const std::size_t leading = path.find_first_not_of('/');
    const std::size_t slashes = leading == std::string_view::npos ? path.size() : leading;
    // POSIX leaves a root of exactly two slashes to the implementation, so it is kept as typed.
    std::string normalized = slashes == 2 ? "//" : slashes > 0 ? "/" : "";
    const std::size_t root_size = normalized.size();

    std::size_t pos = slashes;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (normalized.size() > root_size)
            normalized += '/';
        normalized += component;
    }
    return normalized.empty() ? "." : normalized;
}

} // namespace cloudthin
