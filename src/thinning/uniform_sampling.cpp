#include "thinning/uniform_sampling.hpp"

#include <cstddef>

namespace cloudthin {

point_array uniform_sampling(point_array points, std::int64_t step) {
    if (step <= 1)
        return points;
    const auto stride = static_cast<std::size_t>(step);
    const std::size_t count = points.size() / stride + (points.size() % stride != 0 ? 1 : 0);
    // Row i moves to i / stride <= i, so compacting in place never overwrites an unread row.
    for (std::size_t i = 1; i < count; ++i)
        points[i] = points[i * stride];
    points.resize(count);
    return points;
}

} // namespace cloudthin
