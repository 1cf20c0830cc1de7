#pragma once

#include <string>

namespace cloudthin {

// A system error number as a user reads it: the Chinese reason for the common ones, then the
// system's own text in parentheses ("权限不足 (Permission denied)").
std::string describe_system_error(int code);

} // namespace cloudthin
