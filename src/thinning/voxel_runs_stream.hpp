#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/mapped_memory.hpp"
#include "common/point_stream.hpp"
#include "thinning/voxel_entry.hpp"

namespace cloudthin {

// The means of voxels whose entries lie in runs, each run in ascending key order and no key in
// two runs, yielded in key order by merging the runs: a tournament of the runs' next keys
// decides each mean in one climb of the tree, and nothing but the entries is held.
class voxel_runs_stream final : public point_stream {
  public:
    // Run r ends before entry run_ends[r], run 0 begins at entry 0; no run is empty.
    voxel_runs_stream(mapped_memory sums, const std::vector<std::uint64_t>& run_ends);

    std::uint64_t size() const override { return count_; }
    std::span<const point_xyz> next() override;

  private:
    const packed_voxel_entry* entries() const {
        return static_cast<const packed_voxel_entry*>(entries_.data());
    }

    mapped_memory entries_;
    std::uint64_t count_;
    std::uint64_t yielded_ = 0;
    std::vector<std::uint64_t> next_entry_; // per run
    std::vector<std::uint64_t> end_;        // per run
    std::vector<std::uint64_t> next_key_;   // per run; all ones once the run is used up
    std::vector<std::uint32_t> losers_;     // [0] the winning run, [1..] the tree's inner nodes
    std::vector<point_xyz> block_;
};

} // namespace cloudthin
