#pragma once

#include "common/point_stream.hpp"

#include <memory>
#include <random>

namespace cloudthin {

using random_generator = std::mt19937_64;

// A uniformly random subset of the points, in input order: `param` in (0, 1] is the fraction to
// keep (at least one point), above 1 the number of points; the input stream itself when
// param <= 0 or the subset would be all of it. The stream draws from `generator`, which must
// outlive it. Throws error, before reading any point, when param is +inf or nan.
std::unique_ptr<point_stream> random_sampling(std::unique_ptr<point_stream> points, double param,
                                              random_generator& generator);

} // namespace cloudthin
