#pragma once

#include <cstddef>

namespace cloudthin {

// The width in columns of the terminal on descriptor fd; 80 when fd is not a terminal or the
// terminal tells no width.
std::size_t terminal_columns(int fd);

} // namespace cloudthin
