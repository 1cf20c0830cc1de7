#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "thinning/voxel/key_order.hpp"
#include "thinning/voxel/point_blocks.hpp"
#include "thinning/voxel/spilled_bucket.hpp"
#include "thinning/voxel/voxel_records.hpp"

namespace cloudthin {

// The voxels of one range of keys: from `low` up to the next bucket's low. `sums` has the voxels
// of every point of the range up to some moment, in key order; `points` has the range's points
// since, in input order. Once the cloud is out of core, both are in `disk` instead.
template <class key_t> struct voxel_bucket {
    key_t low{};
    std::vector<voxel_sums<key_t>> sums;
    point_blocks<key_t> points;
    std::unique_ptr<spilled_bucket> disk;

    std::uint64_t held_bytes() const {
        return sums.capacity() * sizeof(voxel_sums<key_t>) +
               points.block_count() * point_blocks<key_t>::block_bytes;
    }

    // Carries the sums on with the points, which are then gone.
    void compact(key_order& order) {
        const std::vector<std::uint32_t>& by_key = order.sort(points);
        // The voxels the sums do not have yet, so that the new sums take no room to spare.
        std::size_t voxels = sums.size();
        for (std::size_t j = 0, s = 0; j < by_key.size(); ++j) {
            const key_t& key = points[by_key[j]].key;
            if (j > 0 && points[by_key[j - 1]].key == key)
                continue;
            while (s < sums.size() && sums[s].key < key)
                ++s;
            voxels += s == sums.size() || !(sums[s].key == key);
        }
        std::vector<voxel_sums<key_t>> carried;
        carried.reserve(voxels);
        fold_points(sums, points, by_key,
                    [&](const voxel_sums<key_t>& v) { carried.push_back(v); });
        sums = std::move(carried);
        points.clear();
    }
};

} // namespace cloudthin
