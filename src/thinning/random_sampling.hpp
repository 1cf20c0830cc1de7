#pragma once

#include <random>

#include "common/point_array.hpp"

namespace cloudthin {

using random_generator = std::mt19937_64;

// A uniformly random subset of the rows, in input order: `param` in (0, 1] is the fraction to
// keep (at least one row), above 1 the number of rows; the points unchanged when param <= 0 or
// the subset would be all of them. Throws error when param is +inf or nan.
point_array random_sampling(point_array points, double param, random_generator& generator);

} // namespace cloudthin
