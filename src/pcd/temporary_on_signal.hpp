#pragma once

#include <string>

namespace cloudthin {

// While a temporary output is registered, an interrupt, hang-up or termination signal removes it
// before the process dies the way the signal would have killed it, so Ctrl-C leaves no
// half-written temporary behind. One temporary at a time; a signal the process ignores (as under
// nohup) stays ignored.
void remove_temporary_on_signal(int directory_fd, const std::string& name);

// Ends the registration, after the temporary was renamed or removed.
void forget_temporary_on_signal();

} // namespace cloudthin
