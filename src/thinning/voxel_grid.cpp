/*
 * Finds the extreme coordinates of a cloud on each axis in one pass, then turns only these into
 * voxel numbers, which give the axis its lowest voxel and the bits its offsets need. A nan is
 * merely noted in the pass, and a second scan finds the point to name.
 */
#include "thinning/voxel_grid.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "common/error.hpp"
#include "thinning/format_param.hpp"

namespace cloudthin {
namespace {

// Needs a nan in the cloud: without one, the number reported would be one past the last point.
[[noreturn]] void throw_nan_coordinate(const point_array& points) {
    std::size_t at = 0;
    while (at < points.size() && !std::isnan(points[at].x) && !std::isnan(points[at].y) &&
           !std::isnan(points[at].z))
        ++at;
    throw error("第 " + std::to_string(at + 1) + " 个点的坐标是 nan, 无法确定所属体素");
}

// floor(c / voxel_size) when a 64-bit integer holds it.
double floor_in_int64(double c, double voxel_size) {
    const double voxel = std::floor(c / voxel_size);
    // -2^63 is an int64, 2^63 is not; a nan fails both tests.
    if (!(voxel >= -0x1p63 && voxel < 0x1p63))
        throw error("体素坐标无法表示为 64 位整数: 坐标 " + format_param(c) + " ÷ 体素大小 " +
                    format_param(voxel_size));
    return voxel;
}

} // namespace

voxel_grid make_voxel_grid(const point_array& points, double voxel_size) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 3> low{inf, inf, inf};
    std::array<double, 3> high{-inf, -inf, -inf};
    bool has_nan = false;
    for (const point_xyz& p : points) {
        const std::array<double, 3> c{p.x, p.y, p.z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Comparisons with nan are false, so a nan leaves both extremes alone and needs its
            // own flag.
            low[axis] = c[axis] < low[axis] ? c[axis] : low[axis];
            high[axis] = c[axis] > high[axis] ? c[axis] : high[axis];
            has_nan |= std::isnan(c[axis]);
        }
    }
    if (has_nan)
        throw_nan_coordinate(points);

    voxel_grid grid;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto first = static_cast<std::int64_t>(floor_in_int64(low[axis], voxel_size));
        const auto last = static_cast<std::int64_t>(floor_in_int64(high[axis], voxel_size));
        // Unsigned, because the span from -2^63 to 2^63 - 1 is 2^64 - 1, beyond int64.
        const std::uint64_t span =
            static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        // With voxel size 0.5, coordinates from -1.2 to 2.1 give voxels -3 to 4: span 7, 3 bits. A
        // single voxel takes 0 bits.
        grid.axes[axis] = {voxel_size, first, static_cast<unsigned>(std::bit_width(span))};
    }
    return grid;
}

} // namespace cloudthin
