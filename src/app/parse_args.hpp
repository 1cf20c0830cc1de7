#pragma once

#include "common/run_options.hpp"

namespace cloudthin {

// The command line as run_options. Prints the help screen and exits with status 0 for the help
// option; prints the usage and one error line and exits with status 2 for a usage error.
run_options parse_args(int argc, char** argv);

} // namespace cloudthin
