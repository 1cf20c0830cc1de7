/*
 * Duplicates a low descriptor onto a free number from 3 up, preserving the duplication's errno
 * across the close.
 */
#include "common/standard_streams.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cloudthin {

int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int code = errno;
    ::close(fd);
    errno = code;
    return moved;
}

} // namespace cloudthin
