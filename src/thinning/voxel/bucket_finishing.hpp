#pragma once

#include "common/available_cores.hpp"
#include "thinning/voxel/block_pool.hpp"
#include "thinning/voxel/voxel_bucket.hpp"
#include "thinning/voxel/voxel_keyer.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace cloudthin {

// Finishes every bucket (see bucket_compactor::finish for where the means go) on every core
// there is, each core taking the next bucket nobody has taken, so that a core given buckets of
// many points does not hold up the others. `on_finished(done)` is told on the calling thread,
// after some of its buckets, how many buckets are finished. A core whose thread cannot be
// started leaves its share to the others; a failure on any thread (memory running out) ends
// the work and is thrown from here.
template <class key_t, class report>
void finish_buckets(std::vector<voxel_bucket<key_t>>& buckets, block_pool& pool,
                    const voxel_keyer<key_t>& keyer, report&& on_finished) {
    const std::size_t runs =
        std::max<std::size_t>(1, std::min<std::size_t>(available_cores(), buckets.size() / 4));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    const auto finish_run = [&](bool calling_thread) {
        bucket_compactor<key_t> compactor;
        for (std::size_t k = next++; k < buckets.size(); k = next++) {
            compactor.finish(buckets[k], pool, keyer);
            const std::size_t done = ++finished;
            if (calling_thread)
                on_finished(done);
        }
    };
    std::vector<std::exception_ptr> failures(runs);
    std::vector<std::thread> threads;
    for (std::size_t r = 1; r < runs; ++r) {
        try {
            threads.emplace_back([&, r] {
                try {
                    finish_run(false);
                } catch (...) {
                    failures[r] = std::current_exception();
                    next = buckets.size();
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    try {
        finish_run(true);
    } catch (...) {
        failures[0] = std::current_exception();
        next = buckets.size();
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace cloudthin
