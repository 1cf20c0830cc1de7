/*
 * Turns a system error code into text and throws it with action and path.
 */
#include "output/output_failure.hpp"

#include "common/error.hpp"
#include "common/system_error_text.hpp"

namespace cloudthin {

void fail_output(const char* action, const std::string& path, int code) {
    throw error(std::string(action) + " " + path + ": " + describe_system_error(code));
}

} // namespace cloudthin
