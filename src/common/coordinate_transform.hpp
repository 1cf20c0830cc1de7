#pragma once

#include "common/point_array.hpp"

#include <array>
#include <cstdint>

namespace cloudthin {

// Stored integer coordinates to real-world units: X * scale + offset per axis, a product and then
// a sum in double precision (the build forbids contracting them into a fused multiply-add).
struct coordinate_transform {
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> offset{0.0, 0.0, 0.0};

    point_xyz apply(std::int32_t x, std::int32_t y, std::int32_t z) const {
        return {static_cast<double>(x) * scale[0] + offset[0],
                static_cast<double>(y) * scale[1] + offset[1],
                static_cast<double>(z) * scale[2] + offset[2]};
    }
};

} // namespace cloudthin
