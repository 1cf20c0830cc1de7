#pragma once

#include "common/point_array.hpp"
#include "thinning/voxel/floor_quotients.hpp"
#include "thinning/voxel/point_blocks.hpp"
#include "thinning/voxel/point_grid.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"
#include "thinning/voxel/voxel_key_layout.hpp"
#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace cloudthin {

// Works a point's voxel key out again from its coordinates, as the batch it came in did: points
// are kept without their keys, a quarter less memory, and the key is asked for only when they
// are sorted or cut up. Packed keys under `layout`, which the points' keys need not have been
// packed under: they come out under the layout of now.
template <class key_t> struct voxel_keyer {
    double voxel_size = 1;
    std::optional<voxel_key_layout> layout; // packed keys only
    const point_grid* grid = nullptr;       // of the points kept in memory

    key_t operator()(const point_xyz& p) const {
        return key_of(voxel_coordinate(p.x, voxel_size), voxel_coordinate(p.y, voxel_size),
                      voxel_coordinate(p.z, voxel_size));
    }

    // The keys of a run of points, the same as one by one, in less time.
    void keys(std::span<const point_xyz> points, key_t* out) const {
        for_each_voxel_coordinate(points, voxel_size,
                                  [&](std::size_t i, std::int64_t x, std::int64_t y,
                                      std::int64_t z) { out[i] = key_of(x, y, z); });
    }

    key_t operator()(const stored_point& p) const { return (*this)(grid->point(p)); }

    // The keys of every point of `points`, in their order.
    void keys(const point_blocks& points, key_t* out) const {
        for (std::size_t b = 0; b < points.block_count(); ++b) {
            const std::span<const stored_point> block(points.block(b), points.points_in_block(b));
            keys(block, out);
            out += block.size();
        }
    }

    // Calls `on_block(block, keys)` for each block of `points`, with the keys of its points.
    template <class visit> void for_each_block(const point_blocks& points, visit&& on_block) const {
        std::vector<key_t> block_keys(point_blocks::block_points);
        for (std::size_t b = 0; b < points.block_count(); ++b) {
            const std::span<const stored_point> block(points.block(b), points.points_in_block(b));
            keys(block, block_keys.data());
            on_block(block, std::span<const key_t>(block_keys.data(), block.size()));
        }
    }

    // The keys of stored points, given back as coordinates a piece at a time.
    void keys(std::span<const stored_point> points, key_t* out) const {
        constexpr std::size_t piece = 256;
        std::array<point_xyz, piece> coordinates;
        for (std::size_t first = 0; first < points.size(); first += piece) {
            const std::size_t n = std::min(piece, points.size() - first);
            grid->points(points.subspan(first, n), coordinates.data());
            keys(std::span<const point_xyz>(coordinates.data(), n), out + first);
        }
    }

  private:
    key_t key_of(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
        if constexpr (std::is_same_v<key_t, std::uint64_t>)
            return layout->pack(ix, iy, iz);
        else
            return voxel_key{ix, iy, iz};
    }
};

} // namespace cloudthin
