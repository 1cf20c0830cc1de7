/*
 * Takes a parameter up to 1 as a share of n, rounded down, and a larger one as a count capped at
 * n.
 */
#include "thinning/random_keep_count.hpp"

#include "common/error.hpp"
#include "thinning/format_shortest_decimal.hpp"

#include <cmath>

namespace cloudthin {

std::uint64_t random_keep_count(std::uint64_t n, double param) {
    if (param <= 1) {
        const double share = static_cast<double>(n) * param;
        return share < 1 ? 1 : static_cast<std::uint64_t>(share);
    }
    // NaN fails the comparison above, so it is rejected here too.
    if (!std::isfinite(param))
        throw error("random 模式的抽稀参数必须是有限数, 实际为 " + format_shortest_decimal(param));
    return param >= static_cast<double>(n) ? n : static_cast<std::uint64_t>(param);
}

} // namespace cloudthin
