#pragma once

#include <cstdint>

namespace cloudthin::testing {

// While one of these lives, an unnamed temporary asked for through openat (O_TMPFILE, the way
// output_file and spill_file make theirs) is refused with EOPNOTSUPP, as on a file system that
// has none: the output then replaces a regular file through a named temporary, whatever the
// file system of the test. The test executable is linked with openat wrapped
// (tests/CMakeLists.txt).
class unnamed_temporaries_refused {
  public:
    unnamed_temporaries_refused();
    unnamed_temporaries_refused(const unnamed_temporaries_refused&) = delete;
    unnamed_temporaries_refused& operator=(const unnamed_temporaries_refused&) = delete;
    ~unnamed_temporaries_refused();
};

// How many unnamed temporaries the test executable asked openat for so far, refused or not.
std::uint64_t unnamed_temporaries_asked_for();

} // namespace cloudthin::testing
