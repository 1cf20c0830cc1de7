#pragma once

#include "common/point_array.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace cloudthin {

// The lowest and highest voxel coordinate on each axis; empty (low above high) until widened.
struct voxel_bounds {
    std::array<std::int64_t, 3> low{std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::max()};
    std::array<std::int64_t, 3> high{std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::min()};

    void widen(std::size_t axis, std::int64_t c) {
        low[axis] = std::min(low[axis], c);
        high[axis] = std::max(high[axis], c);
    }
    void widen(const voxel_bounds& other) {
        for (std::size_t a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], other.low[a]);
            high[a] = std::max(high[a], other.high[a]);
        }
    }
    // The bits the offsets from the lowest coordinate take on the axis (0 for a single value).
    unsigned span_bits(std::size_t axis) const {
        return static_cast<unsigned>(std::bit_width(static_cast<std::uint64_t>(high[axis]) -
                                                    static_cast<std::uint64_t>(low[axis])));
    }
};

// -2^63 is an int64, 2^63 is not; a nan fails both tests.
inline bool floor_fits_int64(double quotient) { return quotient >= -0x1p63 && quotient < 0x1p63; }

// floor(quotient) for a quotient that passed floor_fits_int64, without a library call:
// truncation rounds up below zero, so step back to the floor. 0 for one that did not pass.
inline std::int64_t floor_to_int64(double quotient) {
    if (!floor_fits_int64(quotient))
        return 0;
    auto voxel = static_cast<std::int64_t>(quotient);
    voxel -= static_cast<double>(voxel) > quotient ? 1 : 0;
    return voxel;
}

// The voxel coordinate of a point's coordinate `c` on one axis.
inline std::int64_t voxel_coordinate(double c, double voxel_size) {
    return floor_to_int64(c / voxel_size);
}

// The voxel coordinates of a batch of points, floor(c / voxel_size) on each axis, with their
// bounds.
class voxel_coordinates {
  public:
    // Works out the coordinates of `points`, whose first is point number `first_number` of the
    // cloud (counting from 1). Throws error for the first point with a nan coordinate or a
    // voxel coordinate beyond the signed 64-bit range.
    void compute(std::span<const point_xyz> points, double voxel_size, std::uint64_t first_number);
    // Room for batches of up to `points` points.
    void reserve(std::size_t points) {
        for (auto& axis : axes_)
            axis.reserve(points);
    }

    std::size_t size() const { return size_; }
    const std::int64_t* axis(std::size_t a) const { return axes_[a].data(); }
    std::int64_t at(std::size_t a, std::size_t i) const { return axes_[a][i]; }
    const voxel_bounds& bounds() const { return bounds_; }

  private:
    std::array<std::vector<std::int64_t>, 3> axes_;
    std::size_t size_ = 0;
    voxel_bounds bounds_;
};

} // namespace cloudthin
