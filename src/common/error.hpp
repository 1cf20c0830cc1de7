#pragma once

#include <stdexcept>

namespace cloudthin {

// The one failure type: thrown where bad input or failed I/O is detected, caught once in main.
// Messages are single lines in Simplified Chinese.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure whose message already names the file or folder it concerns, so that whoever passes
// it on does not name it again.
struct named_error : error {
    using error::error;
};

} // namespace cloudthin
