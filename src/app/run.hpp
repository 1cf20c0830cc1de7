#pragma once

#include "common/run_options.hpp"

namespace cloudthin {

// One conversion from end to end, with its console reports. Returns the exit status; throws
// error for every failure other than a missing input.
int run(const run_options& options);

} // namespace cloudthin
