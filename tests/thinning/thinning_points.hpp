#pragma once

#include <cstddef>

#include "common/point_array.hpp"

namespace cloudthin::testing {

// n rows that tell their input position: row i is (i, -i, i / 4).
inline point_array numbered_points(std::size_t n) {
    point_array points(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<double>(i);
        points[i] = {c, -c, c / 4};
    }
    return points;
}

} // namespace cloudthin::testing
