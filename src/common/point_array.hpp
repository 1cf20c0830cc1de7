#pragma once

#include <vector>

#include "common/large_allocator.hpp"

namespace cloudthin {

struct point_xyz {
    double x;
    double y;
    double z;

    friend bool operator==(const point_xyz&, const point_xyz&) = default;
};

// The cloud: rows of x, y, z in the input's real-world units, in record order (voxel order after
// voxel thinning).
using point_array = std::vector<point_xyz, large_allocator<point_xyz>>;

} // namespace cloudthin
