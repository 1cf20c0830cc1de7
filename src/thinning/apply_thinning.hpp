#pragma once

#include "common/phase_progress.hpp"
#include "common/point_stream.hpp"
#include "common/run_options.hpp"

#include <iosfwd>
#include <memory>
#include <string>

namespace cloudthin {

// The thinning stage: sets up the operation the options ask for (or none), writes its one report
// line to `report` (flushed) as soon as the count is known and returns the stream to write.
// Uniform and random thinning report before reading any point; voxel thinning reads the whole
// input first, keeping its state within the memory the process may still use and putting what
// does not fit in temporary files in `spill_folder`, and telling `progress` (when given) how
// the work after the reading goes. Throws error for a parameter that the operation cannot use,
// before the report.
std::unique_ptr<point_stream> apply_thinning(std::unique_ptr<point_stream> points,
                                             const run_options& options, std::ostream& report,
                                             const std::string& spill_folder,
                                             phase_progress* progress = nullptr);

} // namespace cloudthin
