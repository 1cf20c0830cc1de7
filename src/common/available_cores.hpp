#pragma once

namespace cloudthin {

// The cores this process may run on, at least 1: the machine may have more than taskset or a
// container allows.
unsigned available_cores();

} // namespace cloudthin
