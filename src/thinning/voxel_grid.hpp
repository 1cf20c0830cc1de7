#pragma once

#include <array>
#include <cstdint>

#include "common/point_array.hpp"

namespace cloudthin {

// The voxel coordinates of one axis of a cloud, as offsets from its lowest voxel.
struct voxel_axis {
    double voxel_size;
    std::int64_t low;
    unsigned bits; // enough for every offset on this axis

    // Only for coordinates of the cloud the axis was made from.
    std::uint64_t offset(double c) const;
};

// The occupied range of voxels of a cloud. Its three offsets pack into one key, x highest, that
// orders voxels as (ix, iy, iz) do, when key_bits() <= 64.
struct voxel_grid {
    std::array<voxel_axis, 3> axes;

    unsigned key_bits() const { return axes[0].bits + axes[1].bits + axes[2].bits; }
    std::uint64_t key(const point_xyz& p) const {
        return axes[0].offset(p.x) << x_shift() | axes[1].offset(p.y) << y_shift() |
               axes[2].offset(p.z);
    }

  private:
    // An axis of a single voxel always has offset 0, so its shift does not matter, but it must
    // stay below 64 even when the other axes fill the key.
    unsigned x_shift() const { return axes[0].bits == 0 ? 0 : axes[1].bits + axes[2].bits; }
    unsigned y_shift() const { return axes[1].bits == 0 ? 0 : axes[2].bits; }
};

// The grid of a non-empty cloud for a positive voxel size. Throws error for a nan coordinate
// and for a voxel coordinate outside the signed 64-bit range.
voxel_grid make_voxel_grid(const point_array& points, double voxel_size);

inline std::uint64_t voxel_axis::offset(double c) const {
    // The grid's extremes come from the cloud's extreme coordinates (division and floor are
    // monotonic), so the floor lies in the int64 range checked there and the truncating
    // conversion is defined. Truncation rounds up below zero: step back to the floor. This is
    // std::floor without a library call per coordinate.
    const double quotient = c / voxel_size;
    auto voxel = static_cast<std::int64_t>(quotient);
    voxel -= static_cast<double>(voxel) > quotient ? 1 : 0;
    return static_cast<std::uint64_t>(voxel) - static_cast<std::uint64_t>(low);
}

} // namespace cloudthin
