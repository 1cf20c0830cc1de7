#include "thinning/voxel_sampling.hpp"

#include <cmath>

#include "common/error.hpp"
#include "thinning/average_voxels_by_buckets.hpp"
#include "thinning/average_voxels_in_place.hpp"
#include "thinning/voxel_grid.hpp"

namespace cloudthin {

point_array voxel_sampling(point_array points, double voxel_size) {
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points.empty())
        return points;

    const voxel_grid grid = make_voxel_grid(points, voxel_size);
    if (grid.key_bits() <= 64)
        return average_voxels_by_buckets(points, grid);
    // Spans whose voxel counts multiply beyond 2^64: a stray point very far away at a fine voxel
    // size, say.
    average_voxels_in_place(points, grid);
    return points;
}

} // namespace cloudthin
