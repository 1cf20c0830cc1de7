#pragma once

namespace cloudthin::testing {

// While one of these lives, an unnamed temporary asked for through openat (O_TMPFILE, the way
// output_file makes its unnamed one) is refused with EOPNOTSUPP, as on a file system that has
// none: the output then replaces a regular file through a named temporary, whatever the file
// system of the test. The test executable is linked with openat wrapped (tests/CMakeLists.txt).
class unnamed_temporaries_refused {
  public:
    unnamed_temporaries_refused();
    unnamed_temporaries_refused(const unnamed_temporaries_refused&) = delete;
    unnamed_temporaries_refused& operator=(const unnamed_temporaries_refused&) = delete;
    ~unnamed_temporaries_refused();
};

} // namespace cloudthin::testing
