#pragma once

#include "common/float32_rounding.hpp"
#include "thinning/voxel/key_order.hpp"
#include "thinning/voxel/point_blocks.hpp"
#include "thinning/voxel/spilled_bucket.hpp"
#include "thinning/voxel/voxel_keyer.hpp"
#include "thinning/voxel/voxel_limits.hpp"
#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace cloudthin {

// The voxels of one range of keys: from `low` up to the next bucket's low. `sums` has the voxels
// of every point of the range up to some moment, in key order; `points` has the range's points
// since, in input order. Once the cloud is out of core, both are in `disk` instead.
template <class key_t> struct voxel_bucket {
    voxel_bucket() = default;
    explicit voxel_bucket(block_pool* pool) : points(pool) {}

    key_t low{};
    std::vector<voxel_sums<key_t>> sums;
    point_blocks points;
    std::unique_ptr<spilled_bucket> disk;
    // Once finished in memory: the means, either in the storage of `sums` (this many of them)
    // or in blocks (see bucket_compactor::finish); with `float_means` narrowed to float32, and
    // `rounding` what that cost.
    std::size_t means_in_sums = 0;
    std::optional<mean_blocks> block_means;
    std::optional<float_mean_blocks> float_block_means;
    bool float_means = false;
    float32_rounding rounding;

    std::uint64_t mean_count() const {
        if (block_means)
            return block_means->size();
        if (float_block_means)
            return float_block_means->size();
        return means_in_sums;
    }

    // Means `first` .. `first + count - 1` of those left in the storage of `sums`.
    void copy_means_from_sums(std::uint64_t first, std::size_t count, point_xyz* out) const {
        const auto* from = reinterpret_cast<const unsigned char*>(sums.data());
        if (!float_means) {
            std::memcpy(out, from + first * sizeof(point_xyz), count * sizeof(point_xyz));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            float_mean m;
            std::memcpy(&m, from + (first + i) * sizeof m, sizeof m);
            out[i] = widened(m);
        }
    }

    // The lowest and highest key written to `disk`.
    std::optional<key_t> lowest;
    std::optional<key_t> highest;

    void note_key(const key_t& key) {
        if (!lowest || key < *lowest)
            lowest = key;
        if (!highest || *highest < key)
            highest = key;
    }
    // Whether carrying the sums on with the points last shrank them enough to be worth it.
    bool compaction_pays = true;
    // Points at which a bucket that keeps them is weighed again (bucket_weighing.hpp); 0 for
    // only when it is cut. What the last weighing found: voxels a point.
    std::uint64_t points_to_weigh_again = 0;
    double voxels_a_point = 1;

    // Notes what the last weighing showed: `voxels` voxels for `weighed_points` points.
    void weighed(double voxels, std::uint64_t weighed_points, const voxel_tuning& tuning) {
        const auto held = static_cast<double>(weighed_points);
        compaction_pays = voxels * sizeof(voxel_sums<key_t>) < held * sizeof(stored_point);
        voxels_a_point = held > 0 ? voxels / held : 1;
        points_to_weigh_again = 0;
        if (!compaction_pays)
            weigh_again_later(tuning);
    }

    // Carries the sums on from the next time the points are many enough; a sample showed
    // `missed` of them missing the voxels summed.
    void carry_on_from_now(double missed) {
        compaction_pays = true;
        voxels_a_point = missed;
        points_to_weigh_again = 0;
    }

    // Once the points double, while a weighing could still tell something.
    void weigh_again_later(const voxel_tuning& tuning) {
        const std::uint64_t next = std::max(2 * points.size(), tuning.points_to_compact);
        const bool worth_it =
            voxels_a_point < tuning.voxels_a_point_to_weigh_again || can_sample_sums(tuning, next);
        points_to_weigh_again = worth_it ? next : 0;
    }

    // Whether its sums are enough, against `held` points, for a sample of the points to tell
    // whether they come back to them.
    bool can_sample_sums(const voxel_tuning& tuning) const {
        return can_sample_sums(tuning, points.size());
    }
    bool can_sample_sums(const voxel_tuning& tuning, std::uint64_t held) const {
        return !sums.empty() && held <= sums.size() * tuning.points_a_summed_voxel_to_sample;
    }

    // Bytes of the sums; the points' blocks are counted with their pool.
    std::uint64_t held_bytes() const { return sums.capacity() * sizeof(voxel_sums<key_t>); }
};

// Carries a bucket's sums on with its points, which are then gone; keeps its working space from
// one bucket to the next.
template <class key_t> class bucket_compactor {
  public:
    // The sums grow in place, merged from the back, with room to spare for the next time: a
    // new array each time would leave the heap full of holes a little too small to use again.
    void compact(voxel_bucket<key_t>& bucket, const voxel_keyer<key_t>& keyer) {
        sort(bucket.points, keyer);
        order_.with_sorted([&](const auto& sorted) {
            const std::size_t voxels = folded_voxels(bucket.sums, sorted);
            if (voxels > bucket.sums.capacity())
                bucket.sums.reserve(voxels + voxels / 8);
            carry_on(bucket.sums, sorted, grid_points{bucket.points, *keyer.grid}, voxels);
        });
        bucket.points.clear();
    }

    // Leaves the bucket with the means of its voxels in key order, in the storage of its sums
    // whenever they surely fit there, which takes no more memory: carried on in place when the
    // sums have room for the points' new voxels, and otherwise made aside and copied over the
    // sums, a mean taking less room than a voxel's sums. A bucket of many more points than sums
    // (fine cells) puts its means in blocks of `pool`, which the points of the buckets finished
    // before it gave back, and needs no count of its voxels first. With `to_float32` the means
    // are narrowed to float32 as they are made, in half the room.
    void finish(voxel_bucket<key_t>& bucket, block_pool& pool, const voxel_keyer<key_t>& keyer,
                bool to_float32) {
        sort(bucket.points, keyer);
        bucket.float_means = to_float32;
        bucket.rounding = {};
        const std::size_t mean_bytes = to_float32 ? sizeof(float_mean) : sizeof(point_xyz);
        order_.with_sorted([&](const auto& sorted) {
            auto* storage = reinterpret_cast<unsigned char*>(bucket.sums.data());
            const grid_points points{bucket.points, *keyer.grid};
            const std::size_t most_voxels = bucket.sums.size() + sorted.size();
            if (most_voxels * mean_bytes > bucket.sums.capacity() * sizeof(voxel_sums<key_t>)) {
                // Each mean goes into blocks as `make` makes it of the voxel's mean.
                const auto fold_into = [&](auto& blocks, auto make) {
                    blocks.emplace(&pool);
                    fold_points(bucket.sums, sorted, points, [&](const voxel_sums<key_t>& v) {
                        blocks->push_back(make(v.mean()));
                    });
                };
                if (to_float32)
                    fold_into(bucket.float_block_means, [&](const point_xyz& mean) {
                        return narrowed(mean, bucket.rounding);
                    });
                else
                    fold_into(bucket.block_means, [](const point_xyz& mean) { return mean; });
                bucket.sums = {};
                return;
            }
            // Mean i goes over the storage of sums i, which is as large at least.
            const auto put_mean = [&](std::size_t i, const point_xyz& mean) {
                if (to_float32) {
                    const float_mean f = narrowed(mean, bucket.rounding);
                    std::memcpy(storage + i * sizeof f, &f, sizeof f);
                } else {
                    std::memcpy(storage + i * sizeof mean, &mean, sizeof mean);
                }
            };
            const std::size_t voxels = folded_voxels(bucket.sums, sorted);
            if (voxels <= bucket.sums.capacity()) {
                carry_on(bucket.sums, sorted, points, voxels);
                for (std::size_t i = 0; i < voxels; ++i) {
                    voxel_sums<key_t> v;
                    std::memcpy(&v, storage + i * sizeof v, sizeof v);
                    // Sums i is read before mean i is written, and mean i ends before sums i + 1.
                    put_mean(i, v.mean());
                }
                bucket.means_in_sums = voxels;
                return;
            }
            means_.clear();
            fold_points(bucket.sums, sorted, points,
                        [&](const voxel_sums<key_t>& v) { means_.push_back(v.mean()); });
            for (std::size_t i = 0; i < voxels; ++i)
                put_mean(i, means_[i]);
            bucket.means_in_sums = voxels;
        });
        bucket.points.clear();
    }

    void release_scratch() {
        order_.release_scratch();
        means_ = {};
    }

  private:
    void sort(const point_blocks& points, const voxel_keyer<key_t>& keyer) {
        order_.sort(static_cast<std::size_t>(points.size()),
                    [&](key_t* keys) { keyer.keys(points, keys); });
    }

    // Merges the points of `sorted` into `sums` from the back, which then holds `voxels`.
    template <class sorted_view>
    void carry_on(std::vector<voxel_sums<key_t>>& sums, const sorted_view& sorted,
                  const grid_points& points, std::size_t voxels) {
        std::size_t p = sums.size();   // sums not placed yet: 0 .. p - 1
        std::size_t j = sorted.size(); // points not carried yet: 0 .. j - 1
        sums.resize(voxels);
        // Once every point is carried, the sums still to place are where they belong.
        for (std::size_t at = voxels; at-- > 0 && j > 0;) {
            if (p > 0 && sorted.key(j - 1) < sums[p - 1].key) {
                sums[at] = sums[--p];
                continue;
            }
            const key_t key = sorted.key(j - 1);
            std::size_t first = j;
            while (first > 0 && sorted.key(first - 1) == key)
                --first;
            voxel_sums<key_t> v{key, 0.0, 0.0, 0.0, 0};
            if (p > 0 && sums[p - 1].key == key)
                v = sums[--p];
            for (std::size_t i = first; i < j; ++i) {
                const point_xyz q = points[sorted.position(i)];
                v.add(q.x, q.y, q.z);
            }
            sums[at] = v;
            j = first;
        }
    }

    key_order<key_t> order_;
    std::vector<point_xyz> means_; // a bucket's means on their way over its sums
};

} // namespace cloudthin
