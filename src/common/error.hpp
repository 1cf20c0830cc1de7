#pragma once

#include <stdexcept>
#include <string>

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

// Passes `e` on with `path` in front of its message, as it is when it names its file already.
[[noreturn]] inline void rethrow_naming(const std::string& path, const error& e) {
    if (const auto* named = dynamic_cast<const named_error*>(&e))
        throw *named;
    throw named_error(path + ": " + e.what());
}

} // namespace cloudthin
