#pragma once

#include <cstdint>

namespace cloudthin {

// How many of n points random thinning keeps for a param above 0: a fraction of n (at least
// one point) for param <= 1, the count itself above 1, never more than n. Throws error when
// param is +inf or nan.
std::uint64_t random_keep_count(std::uint64_t n, double param);

} // namespace cloudthin
