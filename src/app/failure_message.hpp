#pragma once

#include <exception>
#include <string>

namespace cloudthin {

// The one-line diagnostic for a failure that ended the run, without the "错误：" main puts in
// front: the message of an error, and a Chinese text for what the standard library throws (running
// out of memory names the run's current activity, when one is set).
std::string failure_message(std::exception_ptr failure);

} // namespace cloudthin
