#pragma once

#include "thinning/voxel/block_pool.hpp"
#include "thinning/voxel/distinct_key_count.hpp"
#include "thinning/voxel/voxel_bucket.hpp"
#include "thinning/voxel/voxel_keyer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

namespace cloudthin {

// Cuts `whole` into about `pieces` buckets of as many records each, by keys taken from a sample
// of its own, in key order; the points keep their order, and `whole` is left empty. Fewer pieces
// when the sample holds fewer distinct keys.
//
// A bucket that kept its points because carrying them on did not pay is weighed again on the
// way, from how many voxels its points seem to have (`voxels` counts them): a cloud whose first
// points all start voxels of their own may come back to them later, as the passes of a survey do,
// and its pieces then carry their sums on like any bucket.
template <class key_t>
std::vector<voxel_bucket<key_t>> cut_bucket(voxel_bucket<key_t>& whole, std::size_t pieces,
                                            block_pool& pool, const voxel_keyer<key_t>& keyer,
                                            distinct_key_count& voxels,
                                            const voxel_tuning& tuning) {
    using sums_t = voxel_sums<key_t>;
    const std::uint64_t records = whole.sums.size() + whole.points.size();
    const std::uint64_t stride = std::max<std::uint64_t>(1, records / (64 * pieces));
    std::vector<key_t> sample;
    for (std::size_t i = 0; i < whole.sums.size(); i += stride)
        sample.push_back(whole.sums[i].key);
    for (std::uint64_t i = 0; i < whole.points.size(); i += stride)
        sample.push_back(keyer(whole.points[i]));
    std::sort(sample.begin(), sample.end());
    std::vector<key_t> cuts; // piece k + 1 begins at cuts[k]
    for (std::size_t k = 1; k < pieces && !sample.empty(); ++k) {
        const key_t& cut = sample[k * sample.size() / pieces];
        if (cut > sample.front() && (cuts.empty() || cuts.back() < cut))
            cuts.push_back(cut);
    }
    const auto piece_of = [&](const key_t& key) {
        return static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), key) -
                                        cuts.begin());
    };
    std::vector<voxel_bucket<key_t>> cut;
    for (std::size_t k = 0; k <= cuts.size(); ++k)
        cut.emplace_back(&pool);
    cut[0].low = whole.low;
    for (std::size_t k = 0; k < cuts.size(); ++k)
        cut[k + 1].low = cuts[k];
    // The sums are in key order: each piece's are one stretch of them.
    for (std::size_t i = 0; i < whole.sums.size();) {
        const std::size_t k = piece_of(whole.sums[i].key);
        const auto end =
            k == cuts.size()
                ? whole.sums.end()
                : std::lower_bound(whole.sums.begin() + static_cast<std::ptrdiff_t>(i),
                                   whole.sums.end(), cuts[k],
                                   [](const sums_t& v, const key_t& key) { return v.key < key; });
        cut[k].sums.assign(whole.sums.begin() + static_cast<std::ptrdiff_t>(i), end);
        i = static_cast<std::size_t>(end - whole.sums.begin());
    }
    whole.sums = {};
    const bool weigh_again = !whole.compaction_pays;
    keyer.for_each_block(whole.points,
                         [&](std::span<const stored_point> block, std::span<const key_t> keys) {
                             for (std::size_t i = 0; i < block.size(); ++i)
                                 cut[piece_of(keys[i])].points.push_back(block[i]);
                             if (weigh_again)
                                 for (const key_t& key : keys)
                                     voxels.add(sums_t::hash(key));
                         });
    if (weigh_again) {
        const double estimate = voxels.take_estimate();
        for (voxel_bucket<key_t>& piece : cut)
            piece.weighed(estimate, whole.points.size(), tuning);
    }
    whole.points.clear();
    return cut;
}

} // namespace cloudthin
