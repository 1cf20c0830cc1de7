#pragma once

#include <iosfwd>

#include "common/point_array.hpp"
#include "common/run_options.hpp"

namespace cloudthin {

// The thinning stage: runs the operation the options ask for (or none), writes its one report
// line to `report` and returns the points to write. Throws error for a parameter that the
// operation cannot use.
point_array apply_thinning(point_array points, const run_options& options, std::ostream& report);

} // namespace cloudthin
