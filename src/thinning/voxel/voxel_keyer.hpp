#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "common/point_array.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"
#include "thinning/voxel/voxel_key_layout.hpp"
#include "thinning/voxel/voxel_records.hpp"

namespace cloudthin {

// Works a point's voxel key out again from its coordinates, as the batch it came in did: points
// are kept without their keys, a quarter less memory, and the key is asked for only when they
// are sorted or cut up. Packed keys under `layout`, which the points' keys need not have been
// packed under: they come out under the layout of now.
template <class key_t> struct voxel_keyer {
    double voxel_size = 1;
    std::optional<voxel_key_layout> layout; // packed keys only

    key_t operator()(const point_xyz& p) const {
        const std::int64_t ix = voxel_coordinate(p.x, voxel_size);
        const std::int64_t iy = voxel_coordinate(p.y, voxel_size);
        const std::int64_t iz = voxel_coordinate(p.z, voxel_size);
        if constexpr (std::is_same_v<key_t, std::uint64_t>)
            return layout->pack(ix, iy, iz);
        else
            return voxel_key{ix, iy, iz};
    }
};

} // namespace cloudthin
