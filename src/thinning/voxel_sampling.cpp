#include "thinning/voxel_sampling.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "common/error.hpp"
#include "thinning/format_param.hpp"
#include "thinning/radix_sort_pairs.hpp"

namespace cloudthin {
namespace {

constexpr std::size_t axis_count = 3;

double coordinate(const point_xyz& point, std::size_t axis) {
    return axis == 0 ? point.x : axis == 1 ? point.y : point.z;
}

// The voxel coordinates of one axis, as offsets from the lowest one in the cloud. Division and
// floor are monotonic, so the lowest and highest voxel come from the lowest and highest
// coordinate, and only a nan coordinate can fall outside them.
struct voxel_axis {
    double voxel_size;
    double low_floor;
    double high_floor;
    std::int64_t low;
    unsigned bits; // enough to hold every offset

    // Clears `valid` for a nan coordinate, whose offset is then meaningless.
    std::uint64_t offset(double c, bool& valid) const {
        const double voxel = std::floor(c / voxel_size);
        // A nan falls to low_floor here, so the conversion below is always defined.
        const double clamped = std::max(low_floor, std::min(voxel, high_floor));
        valid &= clamped == voxel;
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(clamped)) -
               static_cast<std::uint64_t>(low);
    }
};

[[noreturn]] void throw_nan_coordinate(const point_array& points) {
    std::size_t at = 0;
    while (at < points.size() && !std::isnan(points[at].x) && !std::isnan(points[at].y) &&
           !std::isnan(points[at].z))
        ++at;
    throw error("第 " + std::to_string(at) + " 个点的坐标是 nan, 无法确定所属体素");
}

double floor_in_int64(double c, double voxel_size) {
    const double voxel = std::floor(c / voxel_size);
    // -2^63 is an int64, 2^63 is not; a nan fails both tests.
    if (!(voxel >= -0x1p63 && voxel < 0x1p63))
        throw error("体素坐标无法表示为 64 位整数: 坐标 " + format_param(c) + " ÷ 体素大小 " +
                    format_param(voxel_size));
    return voxel;
}

std::array<voxel_axis, axis_count> make_voxel_axes(const point_array& points, double voxel_size) {
    std::array<double, axis_count> low;
    std::array<double, axis_count> high;
    low.fill(std::numeric_limits<double>::infinity());
    high.fill(-std::numeric_limits<double>::infinity());
    for (const point_xyz& point : points)
        for (std::size_t axis = 0; axis < axis_count; ++axis) {
            const double c = coordinate(point, axis);
            low[axis] = c < low[axis] ? c : low[axis];
            high[axis] = c > high[axis] ? c : high[axis];
        }

    std::array<voxel_axis, axis_count> axes;
    for (std::size_t axis = 0; axis < axis_count; ++axis) {
        if (low[axis] > high[axis])
            throw_nan_coordinate(points); // every coordinate of this axis is nan
        voxel_axis& a = axes[axis];
        a.voxel_size = voxel_size;
        a.low_floor = floor_in_int64(low[axis], voxel_size);
        a.high_floor = floor_in_int64(high[axis], voxel_size);
        a.low = static_cast<std::int64_t>(a.low_floor);
        const std::uint64_t span =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(a.high_floor)) -
            static_cast<std::uint64_t>(a.low);
        a.bits = static_cast<unsigned>(std::bit_width(span));
    }
    return axes;
}

// Sorts by one key of all three offsets, x in the high bits, when they fit in 64 bits together.
template <class index_t>
void sort_by_packed_key(const point_array& points, const std::array<voxel_axis, axis_count>& axes,
                        key_vector& keys, index_vector<index_t>& order) {
    const unsigned z_shift = 0;
    const unsigned y_shift = axes[2].bits;
    // An axis of one voxel has offset 0, so its shift never matters; keep it below 64.
    const unsigned x_shift = axes[0].bits == 0 ? 0 : axes[1].bits + axes[2].bits;
    bool valid = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const point_xyz& p = points[i];
        keys[i] = axes[0].offset(p.x, valid) << x_shift | axes[1].offset(p.y, valid) << y_shift |
                  axes[2].offset(p.z, valid) << z_shift;
        order[i] = static_cast<index_t>(i);
    }
    if (!valid)
        throw_nan_coordinate(points);
    radix_sort_pairs(keys, order, axes[0].bits + axes[1].bits + axes[2].bits);
}

// The fallback for spans too wide to pack: stable sorts by z, then y, then x, which leaves the
// points in (ix, iy, iz) order; the keys then become group numbers for average_groups.
template <class index_t>
void sort_axis_by_axis(const point_array& points, const std::array<voxel_axis, axis_count>& axes,
                       key_vector& keys, index_vector<index_t>& order) {
    for (std::size_t i = 0; i < points.size(); ++i)
        order[i] = static_cast<index_t>(i);
    bool valid = true;
    for (std::size_t axis = axis_count; axis-- > 0;) {
        for (std::size_t i = 0; i < points.size(); ++i)
            keys[i] = axes[axis].offset(coordinate(points[order[i]], axis), valid);
        if (!valid)
            throw_nan_coordinate(points);
        radix_sort_pairs(keys, order, axes[axis].bits);
    }
    // The y and z offsets are recomputed here rather than kept, to stay within the key array.
    const auto yz_offsets = [&](const point_xyz& p) {
        return std::array<std::uint64_t, 2>{axes[1].offset(p.y, valid), axes[2].offset(p.z, valid)};
    };
    std::uint64_t group = 0;
    std::uint64_t previous_x = keys[0];
    std::array<std::uint64_t, 2> previous_yz = yz_offsets(points[order[0]]);
    keys[0] = group;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const std::uint64_t x = keys[i];
        const std::array<std::uint64_t, 2> yz = yz_offsets(points[order[i]]);
        group += x == previous_x && yz == previous_yz ? 0 : 1;
        keys[i] = group;
        previous_x = x;
        previous_yz = yz;
    }
}

// One mean per run of equal keys; sums start from +0.0 and follow `order`, which keeps each
// voxel's points in input order.
template <class index_t>
point_array average_groups(const point_array& points, const key_vector& keys,
                           const index_vector<index_t>& order) {
    const std::size_t n = keys.size();
    std::size_t group_count = 1;
    for (std::size_t i = 1; i < n; ++i)
        group_count += keys[i] != keys[i - 1] ? 1 : 0;

    // The rows are read in voxel order, far apart in memory; fetch a few ahead.
    constexpr std::size_t prefetch_distance = 16;
    point_array sampled(group_count);
    std::size_t i = 0;
    for (point_xyz& row : sampled) {
        const std::uint64_t key = keys[i];
        double sum_x = 0.0;
        double sum_y = 0.0;
        double sum_z = 0.0;
        std::size_t count = 0;
        for (; i < n && keys[i] == key; ++i, ++count) {
            if (i + prefetch_distance < n)
                __builtin_prefetch(&points[order[i + prefetch_distance]]);
            const point_xyz& p = points[order[i]];
            sum_x += p.x;
            sum_y += p.y;
            sum_z += p.z;
        }
        const auto divisor = static_cast<double>(count);
        row = {sum_x / divisor, sum_y / divisor, sum_z / divisor};
    }
    return sampled;
}

template <class index_t>
point_array group_and_average(const point_array& points,
                              const std::array<voxel_axis, axis_count>& axes) {
    key_vector keys(points.size());
    index_vector<index_t> order(points.size());
    if (axes[0].bits + axes[1].bits + axes[2].bits <= 64)
        sort_by_packed_key(points, axes, keys, order);
    else
        sort_axis_by_axis(points, axes, keys, order);
    return average_groups(points, keys, order);
}

} // namespace

point_array voxel_sampling(point_array points, double voxel_size) {
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points.empty())
        return points;
    const std::array<voxel_axis, axis_count> axes = make_voxel_axes(points, voxel_size);
    if (points.size() <= std::numeric_limits<std::uint32_t>::max())
        return group_and_average<std::uint32_t>(points, axes);
    return group_and_average<std::uint64_t>(points, axes);
}

} // namespace cloudthin
