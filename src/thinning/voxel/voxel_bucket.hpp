#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    voxel_bucket() = default;
    explicit voxel_bucket(block_pool* pool) : points(pool) {}

    key_t low{};
    std::vector<voxel_sums<key_t>> sums;
    point_blocks<key_t> points;
    std::unique_ptr<spilled_bucket> disk;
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

    // Bytes of the sums; the points' blocks are counted with their pool.
    std::uint64_t held_bytes() const { return sums.capacity() * sizeof(voxel_sums<key_t>); }
};

// Carries a bucket's sums on with its points, which are then gone; keeps its working space from
// one bucket to the next.
template <class key_t> class bucket_compactor {
  public:
    // The sums grow in place, merged from the back, with room to spare for the next time: a
    // new array each time would leave the heap full of holes a little too small to use again.
    void compact(voxel_bucket<key_t>& bucket) {
        order_.sort(bucket.points, sorted_);
        bucket.points.clear();
        std::vector<voxel_sums<key_t>>& sums = bucket.sums;
        const std::size_t old_count = sums.size();
        const std::size_t new_count = folded_voxels(sums, sorted_);
        if (new_count > sums.capacity())
            sums.reserve(new_count + new_count / 4);
        sums.resize(new_count);
        std::size_t p = old_count;      // sums not placed yet: 0 .. p - 1
        std::size_t j = sorted_.size(); // points not carried yet: 0 .. j - 1
        for (std::size_t at = new_count; at-- > 0;) {
            if (j == 0 || (p > 0 && sorted_[j - 1].key < sums[p - 1].key)) {
                sums[at] = sums[--p];
                continue;
            }
            const key_t key = sorted_[j - 1].key;
            std::size_t first = j;
            while (first > 0 && sorted_[first - 1].key == key)
                --first;
            voxel_sums<key_t> v{key, 0.0, 0.0, 0.0, 0};
            if (p > 0 && sums[p - 1].key == key)
                v = sums[--p];
            for (std::size_t i = first; i < j; ++i)
                v.add(sorted_[i].x, sorted_[i].y, sorted_[i].z);
            sums[at] = v;
            j = first;
        }
    }

    // Hands each voxel of the bucket in key order to `on_voxel`, its points carried into its
    // sums; the bucket is left empty, its blocks back in their pool before the first voxel.
    template <class visit> void finish(voxel_bucket<key_t>& bucket, visit&& on_voxel) {
        order_.sort(bucket.points, sorted_);
        bucket.points.clear();
        fold_points(bucket.sums, sorted_, on_voxel);
        bucket.sums = {};
    }

    void release_scratch() {
        order_.release_scratch();
        sorted_ = {};
    }

  private:
    key_order order_;
    std::vector<point_record<key_t>> sorted_;
};

} // namespace cloudthin
