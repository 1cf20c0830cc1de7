#pragma once

#include "common/point_stream.hpp"

#include <cstdint>
#include <memory>

namespace cloudthin {

// The points at positions 0, step, 2 * step, ... in order, ceil(N / step) of them; the input
// stream itself when step <= 1.
std::unique_ptr<point_stream> uniform_sampling(std::unique_ptr<point_stream> points,
                                               std::int64_t step);

} // namespace cloudthin
