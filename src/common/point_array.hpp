#pragma once

#include <vector>

namespace cloudthin {

struct point_xyz {
    double x;
    double y;
    double z;

    friend bool operator==(const point_xyz&, const point_xyz&) = default;
};

// Rows of x, y, z in the input's real-world units, in record order (voxel order after voxel
// thinning): the buffers a stage fills again for each block, or a whole cloud in tests and tools.
using point_array = std::vector<point_xyz>;

} // namespace cloudthin
