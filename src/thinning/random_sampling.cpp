#include "thinning/random_sampling.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/error.hpp"
#include "thinning/format_param.hpp"

namespace cloudthin {
namespace {

static_assert(random_generator::min() == 0 &&
                  random_generator::max() == std::numeric_limits<std::uint64_t>::max(),
              "draw_below needs full 64-bit words");

__extension__ using uint128 = unsigned __int128;

// An exactly uniform integer in [0, bound), bound > 0: Lemire's multiply-and-reject, which
// rejects only the few words that would make some results more likely than others.
std::uint64_t draw_below(random_generator& generator, std::uint64_t bound) {
    uint128 product = static_cast<uint128>(generator()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<uint128>(generator()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

std::size_t keep_count_for(std::size_t n, double param) {
    if (param <= 1) {
        const double share = static_cast<double>(n) * param;
        return share < 1 ? 1 : static_cast<std::size_t>(share);
    }
    if (!std::isfinite(param))
        throw error("random 模式的抽稀参数必须是有限数, 实际为 " + format_param(param));
    return param >= static_cast<double>(n) ? n : static_cast<std::size_t>(param);
}

} // namespace

point_array random_sampling(point_array points, double param, random_generator& generator) {
    if (param <= 0)
        return points;
    const std::size_t n = points.size();
    const std::size_t keep_count = keep_count_for(n, param);
    if (keep_count >= n)
        return points;

    // Selection sampling: row i is kept with probability needed / remaining, which makes every
    // subset of keep_count rows equally likely and yields them in input order. Kept rows move
    // forward in place, never past an unread one.
    std::size_t kept = 0;
    std::size_t i = 0;
    while (kept < keep_count) {
        const std::size_t remaining = n - i;
        const std::size_t needed = keep_count - kept;
        if (remaining == needed) {
            for (; i < n; ++i)
                points[kept++] = points[i];
            break;
        }
        points[kept] = points[i];
        kept += draw_below(generator, remaining) < needed ? 1 : 0;
        ++i;
    }
    points.resize(keep_count);
    return points;
}

} // namespace cloudthin
