/*
 * Splits a cloud held in memory into blocks, formats them on one or more threads and writes them
 * in point order. Blocks are dealt out by a fixed stride, so no queue is needed; a turn counter,
 * guarded by a mutex and announced through a condition variable, admits one writer at a time. A
 * stored failure wakes the waiting threads, which then give up, and is rethrown after the join.
 */
#include "pcd/write_points_in_blocks.hpp"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/available_cores.hpp"

namespace cloudthin {

unsigned writer_thread_count() { return available_cores() >= 2 ? 2 : 1; }

void write_points_in_blocks(output_file& file, std::span<const point_xyz> points, block_plan plan,
                            block_formatter format_block, unsigned thread_count) {
    assert(plan.points_per_block > 0 && thread_count > 0);
    // Rounds up so that a short last block counts: 10 points at 4 per block make 3 blocks, of 4, 4
    // and 2.
    const std::size_t block_count =
        (points.size() + plan.points_per_block - 1) / plan.points_per_block;
    const std::size_t threads = std::min<std::size_t>(thread_count, block_count);
    if (threads == 0)
        return;

    // Buffers are sized for the worst case; pages nobody writes are never backed by memory.
    const std::size_t buffer_size =
        std::min(points.size(), plan.points_per_block) * plan.max_bytes_per_point;
    std::vector<std::unique_ptr<char[]>> buffers;
    for (std::size_t t = 0; t < threads; ++t)
        buffers.push_back(std::make_unique_for_overwrite<char[]>(buffer_size));

    std::mutex turn_mutex;
    std::condition_variable turn_changed;
    std::size_t block_to_write = 0;
    std::exception_ptr failure;

    auto work = [&](std::size_t thread) {
        char* const buffer = buffers[thread].get();
        // With 2 threads and 5 blocks, thread 0 takes blocks 0, 2 and 4, and thread 1 takes 1 and
        // 3.
        for (std::size_t block = thread; block < block_count; block += threads) {
            const std::size_t first = block * plan.points_per_block;
            const std::size_t count = std::min(plan.points_per_block, points.size() - first);
            const char* const end = format_block(points.subspan(first, count), buffer);
            {
                std::unique_lock lock(turn_mutex);
                turn_changed.wait(lock, [&] { return block_to_write == block || failure; });
                if (failure)
                    return;
            }
            try {
                // Runs without the lock: the turn already keeps other writers out, and they can
                // check it meanwhile.
                file.write({buffer, static_cast<std::size_t>(end - buffer)});
            } catch (...) {
                const std::lock_guard lock(turn_mutex);
                failure = std::current_exception();
                turn_changed.notify_all();
                return;
            }
            {
                const std::lock_guard lock(turn_mutex);
                block_to_write = block + 1;
            }
            turn_changed.notify_all();
        }
    };

    std::vector<std::jthread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work, t);
    } catch (...) {
        // Helpers already started would wait for blocks nobody formats: release them.
        const std::lock_guard lock(turn_mutex);
        failure = std::current_exception();
        turn_changed.notify_all();
    }
    if (!failure)
        work(0);
    // The helpers use the buffers and the mutex by reference, so they must end before this
    // function does.
    helpers.clear(); // joins
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cloudthin
