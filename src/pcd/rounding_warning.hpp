#pragma once

#include "pcd/pcd_write_summary.hpp"

#include <optional>
#include <string>

namespace cloudthin {

// What to tell the user when narrowing to float32 moved some coordinate by more than a
// millimetre, without the warning prefix; none otherwise. The header declares 4-byte floats for
// ascii data too, so the advice that holds for every reader is a shift to a local origin.
std::optional<std::string> rounding_warning(const pcd_write_summary& summary);

} // namespace cloudthin
