#pragma once

#include "thinning/voxel/distinct_key_count.hpp"
#include "thinning/voxel/voxel_bucket.hpp"
#include "thinning/voxel/voxel_keyer.hpp"
#include "thinning/voxel/voxel_limits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cloudthin {

// Weighs again a bucket that keeps its points, once it holds `points_to_weigh_again` of them.
// While it has summed voxels enough for its points to come back to, a sample of the points
// tells how many missed them: at most that many start voxels, and when few do the bucket carries
// its sums on (a survey's later passes over the ground the first one summed). A bucket whose
// last weighing, or the sample, came close to paying has its points' distinct voxels counted.
template <class key_t>
void weigh_points(voxel_bucket<key_t>& bucket, const voxel_keyer<key_t>& keyer,
                  distinct_key_count& voxels, const voxel_tuning& tuning) {
    using sums_t = voxel_sums<key_t>;
    const std::uint64_t held = bucket.points.size();
    if (bucket.can_sample_sums(tuning)) {
        constexpr std::uint64_t sample = 64;
        std::uint64_t missed = 0;
        for (std::uint64_t k = 0; k < sample; ++k) {
            const key_t key = keyer(bucket.points[k * held / sample]);
            const auto at = std::lower_bound(
                bucket.sums.begin(), bucket.sums.end(), key,
                [](const sums_t& v, const key_t& wanted) { return v.key < wanted; });
            missed += at == bucket.sums.end() || !(at->key == key) ? 1 : 0;
        }
        const double share = static_cast<double>(missed) / sample;
        if (share < tuning.missed_sums_to_carry_on) {
            bucket.carry_on_from_now(share);
            return;
        }
        // The points that missed may share voxels of their own.
        bucket.voxels_a_point = std::min(bucket.voxels_a_point, share);
    }
    if (bucket.voxels_a_point < tuning.voxels_a_point_to_weigh_again) {
        keyer.for_each_block(bucket.points,
                             [&](std::span<const stored_point>, std::span<const key_t> keys) {
                                 for (const key_t& key : keys)
                                     voxels.add(sums_t::hash(key));
                             });
        bucket.weighed(voxels.take_estimate(), held, tuning);
        return;
    }
    bucket.weigh_again_later(tuning);
}

} // namespace cloudthin
