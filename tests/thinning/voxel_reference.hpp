#pragma once

#include "common/point_array.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace cloudthin::testing {

// The plain way: (voxel triple, position) pairs in a comparison sort, then one mean per triple.
inline point_array reference_voxel_sampling(const point_array& points, double voxel_size) {
    const auto voxel = [&](double c) {
        return static_cast<std::int64_t>(std::floor(c / voxel_size));
    };
    std::vector<std::pair<std::array<std::int64_t, 3>, std::size_t>> order;
    order.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        order.push_back({{voxel(points[i].x), voxel(points[i].y), voxel(points[i].z)}, i});
    std::sort(order.begin(), order.end());
    point_array means;
    for (std::size_t first = 0, end = 0; first < order.size(); first = end) {
        point_xyz sum{0.0, 0.0, 0.0};
        for (end = first; end < order.size() && order[end].first == order[first].first; ++end) {
            const point_xyz& p = points[order[end].second];
            sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
        }
        const auto count = static_cast<double>(end - first);
        means.push_back({sum.x / count, sum.y / count, sum.z / count});
    }
    return means;
}

// n points at random around the origin, x and y on a 1 cm lattice within +-steps cm, z on a 1 mm
// lattice within a tenth of that, so that many points share voxels and faces.
inline point_array lattice_cloud(std::size_t n, std::uint64_t seed, int steps) {
    std::mt19937_64 generator(seed);
    std::uniform_int_distribution<int> lattice(-steps, steps);
    point_array cloud(n);
    for (point_xyz& p : cloud)
        p = {lattice(generator) * 0.01, lattice(generator) * 0.01, lattice(generator) * 0.001};
    return cloud;
}

} // namespace cloudthin::testing
