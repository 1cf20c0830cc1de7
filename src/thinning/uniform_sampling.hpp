#pragma once

#include <cstdint>

#include "common/point_array.hpp"

namespace cloudthin {

// The rows at positions 0, step, 2 * step, ... in order; the points unchanged when step <= 1.
point_array uniform_sampling(point_array points, std::int64_t step);

} // namespace cloudthin
