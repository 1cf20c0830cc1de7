#pragma once

#include <cstdint>

#include "common/point_array.hpp"

namespace cloudthin {

struct voxel_key {
    std::int64_t ix;
    std::int64_t iy;
    std::int64_t iz;

    friend bool operator==(const voxel_key&, const voxel_key&) = default;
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

// One occupied voxel while the cloud streams past: the sums of its points so far, from +0.0 in
// input order, and their count. `key_t` is the voxel's three coordinates, or the one word they
// pack into when the cloud's spans allow it.
template <class key_t> struct voxel_sums {
    key_t key;
    double sum_x;
    double sum_y;
    double sum_z;
    std::uint64_t count;

    static std::uint64_t hash(const key_t& k) { return hash_voxel(k); }

    // One division per axis.
    point_xyz mean() const {
        const auto n = static_cast<double>(count);
        return {sum_x / n, sum_y / n, sum_z / n};
    }
};
using voxel_entry = voxel_sums<voxel_key>;
using packed_voxel_entry = voxel_sums<std::uint64_t>;
static_assert(sizeof(voxel_entry) == 56);
static_assert(sizeof(packed_voxel_entry) == 40);

} // namespace cloudthin
