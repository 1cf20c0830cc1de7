#include "thinning/voxel/voxel_coordinates.hpp"

#include "common/error.hpp"
#include "thinning/format_shortest_decimal.hpp"
#include "thinning/voxel/floor_quotients.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace cloudthin {
namespace {

// The error for a point that has no voxel coordinate; `number` counts from 1.
[[noreturn]] void throw_no_voxel(const point_xyz& p, std::uint64_t number, double voxel_size) {
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
        throw error("第 " + std::to_string(number) + " 个点的坐标是 nan, 无法确定所属体素");
    for (const double c : {p.x, p.y, p.z})
        if (!floor_fits_int64(c / voxel_size))
            throw error("体素坐标无法表示为 64 位整数: 坐标 " + format_shortest_decimal(c) +
                        " ÷ 体素大小 " + format_shortest_decimal(voxel_size));
    throw error("体素坐标无法确定"); // not reached: the caller saw a coordinate fail
}

} // namespace

void voxel_coordinates::compute(std::span<const point_xyz> points, double voxel_size,
                                std::uint64_t first_number) {
    size_ = points.size();
    for (auto& axis : axes_)
        if (axis.size() < size_)
            axis.resize(size_);
    std::int64_t* xs = axes_[0].data();
    std::int64_t* ys = axes_[1].data();
    std::int64_t* zs = axes_[2].data();
    // The bounds stay in locals, out of reach of the stores to the axes: kept in an object
    // the visitor refers to, they went through memory at every point.
    std::int64_t low_x = std::numeric_limits<std::int64_t>::max(), low_y = low_x, low_z = low_x;
    std::int64_t high_x = std::numeric_limits<std::int64_t>::min(), high_y = high_x,
                 high_z = high_x;
    // The failing point is looked for only once a batch failed.
    const bool fits = for_each_voxel_coordinate(
        points, voxel_size, [&](std::size_t i, std::int64_t x, std::int64_t y, std::int64_t z) {
            xs[i] = x;
            ys[i] = y;
            zs[i] = z;
            low_x = std::min(low_x, x);
            low_y = std::min(low_y, y);
            low_z = std::min(low_z, z);
            high_x = std::max(high_x, x);
            high_y = std::max(high_y, y);
            high_z = std::max(high_z, z);
        });
    bounds_.low = {low_x, low_y, low_z};
    bounds_.high = {high_x, high_y, high_z};
    if (!fits)
        for (std::size_t i = 0; i < size_; ++i)
            if (!(floor_fits_int64(points[i].x / voxel_size) &&
                  floor_fits_int64(points[i].y / voxel_size) &&
                  floor_fits_int64(points[i].z / voxel_size)))
                throw_no_voxel(points[i], first_number + i, voxel_size);
}

} // namespace cloudthin
