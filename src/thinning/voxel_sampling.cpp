#include "thinning/voxel_sampling.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/large_allocator.hpp"
#include "thinning/format_param.hpp"
#include "thinning/radix_sort_in_place.hpp"

namespace cloudthin {
namespace {

using key_vector = std::vector<std::uint64_t, large_allocator<std::uint64_t>>;
template <class index_t> using index_vector = std::vector<index_t, large_allocator<index_t>>;

// The voxel coordinates of one axis, as offsets from the lowest one in the cloud. Division and
// floor are monotonic, so the lowest and highest voxel come from the lowest and highest
// coordinate, and only a nan coordinate can fall outside them.
struct voxel_axis {
    double voxel_size;
    double low_floor;
    double high_floor;
    std::int64_t low;
    unsigned bits; // enough for every offset

    std::uint64_t offset(double c) const {
        bool valid = true;
        return offset(c, valid);
    }

    // Clears `valid` for a nan coordinate, whose offset is then meaningless but defined.
    std::uint64_t offset(double c, bool& valid) const {
        const double voxel = std::floor(c / voxel_size);
        const double clamped = std::max(low_floor, std::min(voxel, high_floor));
        valid &= clamped == voxel;
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(clamped)) -
               static_cast<std::uint64_t>(low);
    }
};

using voxel_axes = std::array<voxel_axis, 3>;

[[noreturn]] void throw_nan_coordinate(const point_array& points) {
    std::size_t at = 0;
    while (at < points.size() && !std::isnan(points[at].x) && !std::isnan(points[at].y) &&
           !std::isnan(points[at].z))
        ++at;
    throw error("第 " + std::to_string(at + 1) + " 个点的坐标是 nan, 无法确定所属体素");
}

double floor_in_int64(double c, double voxel_size) {
    const double voxel = std::floor(c / voxel_size);
    // -2^63 is an int64, 2^63 is not; a nan fails both tests.
    if (!(voxel >= -0x1p63 && voxel < 0x1p63))
        throw error("体素坐标无法表示为 64 位整数: 坐标 " + format_param(c) + " ÷ 体素大小 " +
                    format_param(voxel_size));
    return voxel;
}

voxel_axes make_voxel_axes(const point_array& points, double voxel_size) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 3> low{inf, inf, inf};
    std::array<double, 3> high{-inf, -inf, -inf};
    for (const point_xyz& p : points) {
        const std::array<double, 3> c{p.x, p.y, p.z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            low[axis] = c[axis] < low[axis] ? c[axis] : low[axis];
            high[axis] = c[axis] > high[axis] ? c[axis] : high[axis];
        }
    }
    voxel_axes axes;
    for (std::size_t axis = 0; axis < 3; ++axis) {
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

// The three offsets of a point in one key, x highest, which orders keys as (ix, iy, iz).
struct voxel_packer {
    voxel_axes axes;
    unsigned y_shift = axes[2].bits;
    // An axis of a single voxel always has offset 0; keep its shift below 64 all the same.
    unsigned x_shift = axes[0].bits == 0 ? 0 : axes[1].bits + axes[2].bits;
    unsigned bits = axes[0].bits + axes[1].bits + axes[2].bits;

    std::uint64_t key(const point_xyz& p, bool& valid) const {
        return axes[0].offset(p.x, valid) << x_shift | axes[1].offset(p.y, valid) << y_shift |
               axes[2].offset(p.z, valid);
    }
};

// The layouts below sort the points together with their keys. Each key ends in the point's
// input position, so the sorted order is voxel order with every voxel's points in input order.

// Voxel key and position in one word, when both fit.
struct packed_records {
    point_array& points;
    key_vector& keys;
    unsigned position_bits;
    unsigned key_bits;

    struct value {
        point_xyz point;
        std::uint64_t key;
    };
    std::size_t size() const { return points.size(); }
    value get(std::size_t at) const { return {points[at], keys[at]}; }
    void set(std::size_t at, const value& v) {
        points[at] = v.point;
        keys[at] = v.key;
    }
    unsigned field_count() const { return 1; }
    unsigned field_bits(unsigned) const { return key_bits + position_bits; }
    std::uint64_t field(const value& v, unsigned) const { return v.key; }
    bool same_voxel(std::size_t a, std::size_t b) const {
        return keys[a] >> position_bits == keys[b] >> position_bits;
    }
};

// Voxel key and position side by side.
template <class index_t> struct keyed_records {
    point_array& points;
    key_vector& keys;
    index_vector<index_t>& positions;
    unsigned position_bits;
    unsigned key_bits;

    struct value {
        point_xyz point;
        std::uint64_t key;
        index_t position;
    };
    std::size_t size() const { return points.size(); }
    value get(std::size_t at) const { return {points[at], keys[at], positions[at]}; }
    void set(std::size_t at, const value& v) {
        points[at] = v.point;
        keys[at] = v.key;
        positions[at] = v.position;
    }
    unsigned field_count() const { return 2; }
    unsigned field_bits(unsigned field) const { return field == 0 ? key_bits : position_bits; }
    std::uint64_t field(const value& v, unsigned field) const {
        return field == 0 ? v.key : v.position;
    }
    bool same_voxel(std::size_t a, std::size_t b) const { return keys[a] == keys[b]; }
};

// Spans too wide for one word: the x offset is kept, y and z are worked out again from the point
// when needed, which is slower but needs no more memory.
template <class index_t> struct axis_records {
    point_array& points;
    key_vector& x_offsets;
    index_vector<index_t>& positions;
    unsigned position_bits;
    const voxel_axes& axes;

    struct value {
        point_xyz point;
        std::uint64_t x_offset;
        index_t position;
    };
    std::size_t size() const { return points.size(); }
    value get(std::size_t at) const { return {points[at], x_offsets[at], positions[at]}; }
    void set(std::size_t at, const value& v) {
        points[at] = v.point;
        x_offsets[at] = v.x_offset;
        positions[at] = v.position;
    }
    unsigned field_count() const { return 4; }
    unsigned field_bits(unsigned field) const {
        return field < 3 ? axes[field].bits : position_bits;
    }
    std::uint64_t field(const value& v, unsigned field) const {
        switch (field) {
        case 0:
            return v.x_offset;
        case 1:
            return axes[1].offset(v.point.y);
        case 2:
            return axes[2].offset(v.point.z);
        default:
            return v.position;
        }
    }
    bool same_voxel(std::size_t a, std::size_t b) const {
        const value va = get(a);
        const value vb = get(b);
        return va.x_offset == vb.x_offset && field(va, 1) == field(vb, 1) &&
               field(va, 2) == field(vb, 2);
    }
};

// Replaces each run of one voxel's points by their mean, front to back in place: the mean of
// run g goes to row g, which no later run needs. Sums start from +0.0.
template <class records> void average_runs(records& rows, point_array& points) {
    const std::size_t n = points.size();
    std::size_t written = 0;
    for (std::size_t first = 0; first < n;) {
        double sum_x = 0.0;
        double sum_y = 0.0;
        double sum_z = 0.0;
        std::size_t end = first;
        for (; end < n && rows.same_voxel(end, first); ++end) {
            sum_x += points[end].x;
            sum_y += points[end].y;
            sum_z += points[end].z;
        }
        const auto count = static_cast<double>(end - first);
        points[written++] = {sum_x / count, sum_y / count, sum_z / count};
        first = end;
    }
    points.resize(written);
}

template <class records> void sort_and_average(records rows, point_array& points) {
    radix_sort_in_place<records>::sort(rows);
    average_runs(rows, points);
}

template <class index_t>
void sort_with_positions(point_array& points, const voxel_packer& packer, unsigned position_bits) {
    const std::size_t n = points.size();
    key_vector keys(n);
    index_vector<index_t> positions(n);
    bool valid = true;
    if (packer.bits <= 64) {
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = packer.key(points[i], valid);
            positions[i] = static_cast<index_t>(i);
        }
        if (!valid)
            throw_nan_coordinate(points);
        sort_and_average(
            keyed_records<index_t>{points, keys, positions, position_bits, packer.bits}, points);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The whole key does not fit in a word: each offset on its own, to find nan coordinates.
        (void)packer.axes[1].offset(points[i].y, valid);
        (void)packer.axes[2].offset(points[i].z, valid);
        keys[i] = packer.axes[0].offset(points[i].x, valid);
        positions[i] = static_cast<index_t>(i);
    }
    if (!valid)
        throw_nan_coordinate(points);
    sort_and_average(axis_records<index_t>{points, keys, positions, position_bits, packer.axes},
                     points);
}

} // namespace

point_array voxel_sampling(point_array points, double voxel_size) {
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points.empty())
        return points;

    const voxel_packer packer{make_voxel_axes(points, voxel_size)};
    const std::size_t n = points.size();
    const auto position_bits = static_cast<unsigned>(std::bit_width(n - 1));
    if (packer.bits + position_bits <= 64) {
        key_vector keys(n);
        bool valid = true;
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = packer.key(points[i], valid) << position_bits | i;
        if (!valid)
            throw_nan_coordinate(points);
        sort_and_average(packed_records{points, keys, position_bits, packer.bits}, points);
    } else if (n <= std::numeric_limits<std::uint32_t>::max()) {
        sort_with_positions<std::uint32_t>(points, packer, position_bits);
    } else {
        sort_with_positions<std::uint64_t>(points, packer, position_bits);
    }
    return points;
}

} // namespace cloudthin
