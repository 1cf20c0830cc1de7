#pragma once

#include "common/available_cores.hpp"
#include "common/shared_work.hpp"
#include "thinning/voxel/block_pool.hpp"
#include "thinning/voxel/voxel_bucket.hpp"
#include "thinning/voxel/voxel_keyer.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace cloudthin {

// Finishes every bucket (see bucket_compactor::finish for where the means go) on every core
// there is, each core taking the next bucket nobody has taken, so that a core given buckets of
// many points does not hold up the others. `on_finished(done)` is told on the calling thread,
// after some of its buckets, how many buckets are finished. A core whose thread cannot be
// started leaves its share to the others; a failure on any thread (memory running out) ends
// the work and is thrown from here. `to_float32` as for bucket_compactor::finish.
template <class key_t, class report>
void finish_buckets(std::vector<voxel_bucket<key_t>>& buckets, block_pool& pool,
                    const voxel_keyer<key_t>& keyer, bool to_float32, report&& on_finished) {
    // A thread for every four buckets at most; each keeps its working space from one bucket to
    // the next.
    const auto threads = static_cast<unsigned>(
        std::min<std::size_t>(available_cores(), std::max<std::size_t>(buckets.size() / 4, 1)));
    std::vector<bucket_compactor<key_t>> compactors(work_runs(threads, buckets.size()));
    std::atomic<std::size_t> finished{0};
    share_work(threads, buckets.size(), [&](std::size_t k, std::size_t run) {
        compactors[run].finish(buckets[k], pool, keyer, to_float32);
        const std::size_t done = ++finished;
        if (run == 0)
            on_finished(done);
    });
}

} // namespace cloudthin
