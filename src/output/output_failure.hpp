#pragma once

#include <string>

namespace cloudthin {

// Throws error "{action} {path}: {reason}", the reason being the system's for `code`: the one
// form in which a failure to make or write the output is reported.
[[noreturn]] void fail_output(const char* action, const std::string& path, int code);

} // namespace cloudthin
