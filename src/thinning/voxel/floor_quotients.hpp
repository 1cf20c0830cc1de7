#pragma once

#include "common/point_array.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cloudthin {

// The voxel coordinates of `points` in `out`, three a point (x, y, z): floor(c / voxel_size),
// as voxel_coordinate gives them one by one (0 for a quotient beyond the signed 64-bit range),
// several points at once where the processor can. Whether every quotient was within range.
bool floor_quotients(std::span<const point_xyz> points, double voxel_size, std::int64_t* out);

// Calls `on_point(i, ix, iy, iz)` for each point i of `points` with its voxel coordinates, which
// are worked out a run at a time into a buffer of their own. Whether every quotient was within
// range, as floor_quotients tells it.
// Inlined into its caller, so that what the visitor keeps in the caller's locals stays in
// registers.
template <class visit>
[[gnu::always_inline]] inline bool for_each_voxel_coordinate(std::span<const point_xyz> points,
                                                             double voxel_size, visit&& on_point) {
    constexpr std::size_t run = 256;
    std::int64_t c[3 * run];
    bool fits = true;
    for (std::size_t first = 0; first < points.size(); first += run) {
        const std::size_t n = std::min(run, points.size() - first);
        fits &= floor_quotients(points.subspan(first, n), voxel_size, c);
        for (std::size_t i = 0; i < n; ++i)
            on_point(first + i, c[3 * i], c[3 * i + 1], c[3 * i + 2]);
    }
    return fits;
}

} // namespace cloudthin
