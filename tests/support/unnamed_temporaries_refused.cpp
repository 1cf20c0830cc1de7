#include "support/unnamed_temporaries_refused.hpp"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <fcntl.h>
#include <sys/types.h>

namespace {

std::atomic<bool> refusing{false};
std::atomic<std::uint64_t> asked_for{0};

} // namespace

// The linker's --wrap=openat sends every call to openat in the test executable here and names
// the C library's own __real_openat.
extern "C" int __real_openat(int directory_fd, const char* path, int flags, ...);

extern "C" int __wrap_openat(int directory_fd, const char* path, int flags, ...) {
    // O_TMPFILE holds O_DIRECTORY's bit too, so only all of its bits mean an unnamed temporary.
    const bool unnamed_temporary = (flags & O_TMPFILE) == O_TMPFILE;
    if (unnamed_temporary)
        ++asked_for;
    if (unnamed_temporary && refusing.load()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || unnamed_temporary) {
        std::va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return __real_openat(directory_fd, path, flags, mode);
}

namespace cloudthin::testing {

unnamed_temporaries_refused::unnamed_temporaries_refused() { refusing.store(true); }

unnamed_temporaries_refused::~unnamed_temporaries_refused() { refusing.store(false); }

std::uint64_t unnamed_temporaries_asked_for() { return asked_for.load(); }

} // namespace cloudthin::testing
