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
    void compact(voxel_bucket<key_t>& bucket) {
        order_.sort(bucket.points, sorted_);
        bucket.points.clear();
        std::vector<voxel_sums<key_t>> carried;
        carried.reserve(folded_voxels(bucket.sums, sorted_));
        fold_points(bucket.sums, sorted_,
                    [&](const voxel_sums<key_t>& v) { carried.push_back(v); });
        bucket.sums = std::move(carried);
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
