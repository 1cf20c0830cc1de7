/*
 * Asks the kernel for the window size; a reported width of 0 counts as unknown and gives the
 * fallback.
 */
#include "app/terminal_columns.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cloudthin {

std::size_t terminal_columns(int fd) {
    constexpr std::size_t without_terminal = 80;
    struct winsize size {};
    if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return without_terminal;
    return size.ws_col;
}

} // namespace cloudthin
