#pragma once

#include "common/point_array.hpp"

#include <compare>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace cloudthin {

// A voxel's three coordinates, ordered as the output is: by x, then y, then z.
struct voxel_key {
    std::int64_t ix;
    std::int64_t iy;
    std::int64_t iz;

    friend auto operator<=>(const voxel_key&, const voxel_key&) = default;
};

inline std::uint64_t mix_hash(std::uint64_t h) {
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    return h ^ (h >> 32);
}

inline std::uint64_t hash_voxel(const voxel_key& key) {
    return mix_hash(static_cast<std::uint64_t>(key.ix) * 0x9e3779b97f4a7c15u +
                    static_cast<std::uint64_t>(key.iy) * 0xc2b2ae3d27d4eb4fu +
                    static_cast<std::uint64_t>(key.iz) * 0x165667b19e3779f9u);
}

inline std::uint64_t hash_voxel(std::uint64_t packed_key) {
    return mix_hash(packed_key * 0x9e3779b97f4a7c15u);
}

// The highest key of each kind: the packed word of all ones, or the highest coordinates.
template <class key_t> constexpr key_t highest_key() {
    if constexpr (std::is_same_v<key_t, std::uint64_t>) {
        return ~std::uint64_t{0};
    } else {
        constexpr auto top = std::numeric_limits<std::int64_t>::max();
        return voxel_key{top, top, top};
    }
}

// One occupied voxel: the sums of its points so far, each from +0.0 in input order, and their
// count. `key_t` is the voxel's three coordinates, or the one word they pack into when the
// cloud's spans allow it. A voxel's sums are only ever carried on by later points one at a
// time, never added to other sums, so they are what one pass over the cloud would give.
template <class key_t> struct voxel_sums {
    key_t key;
    double sum_x;
    double sum_y;
    double sum_z;
    std::uint64_t count;

    static std::uint64_t hash(const key_t& k) { return hash_voxel(k); }

    void add(double x, double y, double z) {
        sum_x += x;
        sum_y += y;
        sum_z += z;
        ++count;
    }

    // One division per axis.
    point_xyz mean() const {
        const auto n = static_cast<double>(count);
        return {sum_x / n, sum_y / n, sum_z / n};
    }
};

static_assert(sizeof(voxel_sums<std::uint64_t>) == 40);
static_assert(sizeof(voxel_sums<voxel_key>) == 56);

} // namespace cloudthin
