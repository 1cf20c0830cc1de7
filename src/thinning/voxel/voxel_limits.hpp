#pragma once

#include "common/phase_progress.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cloudthin {

// How voxel thinning weighs its ways; tests make these small to reach every path with small
// clouds.
struct voxel_tuning {
    // A table's lookups mostly miss the caches once it is large, so the table is weighed, from
    // the cloud so far and then window by window:
    // - from `table_voxels_to_judge_early` voxels on, it is left as soon as fewer than one point
    //   in `points_per_return_to_leave_early` came back to a voxel it had (5 cm on a survey
    //   tile: 25 of the first 330 000 points did; at 0.2 m 4 900 did, and leaving then took the
    //   peak from 825 MB to 1.1 GB, as more buckets kept their points);
    // - at `table_voxels_to_weigh` voxels, it is left when fewer than one point in
    //   `points_per_return_to_leave_at_once` came back (cells so fine that nearly every point
    //   starts a voxel), and otherwise weighed over windows of `window_points`, left by one that
    //   gained a voxel for more than one point in `points_per_new_voxel_to_stay`.
    // A coarser cloud can find most of its voxels early and then come back to them: at 0.5 m a
    // survey tile of 100 M points had started a voxel with three points in four until the table
    // held 2^20 voxels, and then held 190 MB of table to the end.
    std::uint64_t table_voxels_to_judge_early = std::uint64_t{1} << 18;
    std::uint64_t points_per_return_to_leave_early = 128;
    std::uint64_t table_voxels_to_weigh = std::uint64_t{1} << 20;
    std::uint64_t points_per_return_to_leave_at_once = 8;
    std::uint64_t window_points = std::uint64_t{1} << 22;
    std::uint64_t points_per_new_voxel_to_stay = 8;
    // Buckets are cut into pieces of this many voxels once they hold twice as many.
    std::size_t bucket_voxels = std::size_t{1} << 14;
    // A bucket carries its sums on once it has at least this many points, and half as many
    // points as voxels (so that each voxel is copied at most twice a point).
    std::uint64_t points_to_compact = std::uint64_t{1} << 12;
    // A bucket whose points mostly start voxels keeps them, and is cut into `split_ways`
    // pieces at this many.
    std::uint64_t points_to_split = std::uint64_t{1} << 18;
    std::size_t split_ways = 8;
    // A bucket that keeps its points is weighed again once they double (from at least
    // `points_to_compact`), while its last weighing found fewer voxels a point than this: the
    // later passes of a survey come back to the voxels of the first, and at 0.25 m on a tile of
    // 50 passes buckets weighed at 0.3-0.4 voxels a point ended at 0.08. Where most points start
    // voxels of their own (mostly 0.8 and more at 5 cm) weighing again would find nothing.
    double voxels_a_point_to_weigh_again = 0.7;
    // A bucket that keeps its points has a sample of them looked up among its sums, while it
    // holds at most this many points a summed voxel, and carries its sums on when fewer than
    // this share of the sample missed them: points that come back to summed voxels keep coming
    // (at 0.25 m on that tile 30-60 % missed, and the points held reached 20 M before the
    // buckets were cut; at 5 cm nearly all miss). Both shares at 0.5 and 0.6 left 0.15 m at
    // 999 MiB, against 717 MiB at 0.7 (in 1.5 times the time).
    std::uint64_t points_a_summed_voxel_to_sample = 8;
    double missed_sums_to_carry_on = 0.7;
    // Free blocks of points that keep their pages once buckets carried their sums on; the pages
    // of more go back to the system (at 0.25 m on that tile 20 M points were held before the
    // buckets found their voxels again, 240 MB kept to the end).
    std::size_t free_point_bytes_to_keep = std::size_t{16} << 20;
    // Out of core, files are written and finished on a thread for every this much of the
    // budget, up to one a core: a thread's stack counts against an address-space limit.
    std::uint64_t budget_per_finishing_thread = std::uint64_t{128} << 20;
};

// What voxel thinning may use: bytes of memory for its state, and where its temporary files go
// when the state does not fit, at most `max_spill_files` of them open at once.
struct voxel_limits {
    std::uint64_t memory_budget = 0;
    // What the process may still take beyond what it holds now, asked again as the run goes on:
    // the reader's and writer's threads claim their own room after the budget was first set.
    // None keeps `memory_budget` as it is.
    std::function<std::uint64_t()> remaining_memory;
    std::string spill_folder = ".";
    std::size_t max_spill_files = 256;
    voxel_tuning tuning;
    // Told how the voxels are finished after the cloud is read; none when null.
    phase_progress* progress = nullptr;
    // Whether the output keeps float32 coordinates only: the means of buckets, finished in
    // memory or out of core, are then kept as those, in half the room
    // (point_stream::rounded_to_float32).
    bool means_to_float32 = false;

    // Threads for the work on files out of core, as many as the budget leaves room for.
    unsigned file_threads() const;

    void show_progress(std::string_view phase, std::uint64_t done, std::uint64_t total) const {
        if (progress)
            progress->show(phase, done, total);
    }
};

// The limits for this process as it runs now: the memory it may still use, and as many open
// files as its descriptor limit leaves room for.
voxel_limits voxel_limits_now(const std::string& spill_folder, phase_progress* progress = nullptr);

} // namespace cloudthin
