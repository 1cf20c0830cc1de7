#include "input/laz/parallel_chunks.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "common/available_cores.hpp"

namespace cloudthin::laz {

unsigned worker_count(unsigned requested, std::size_t chunk_count) {
    unsigned workers = requested != 0 ? requested : available_cores();
    workers = std::max(workers, 1u);
    if (chunk_count < workers)
        workers = static_cast<unsigned>(std::max<std::size_t>(chunk_count, 1));
    return workers;
}

void for_each_chunk(std::size_t chunk_count, unsigned workers,
                    const std::function<void(unsigned worker, std::size_t chunk)>& decode) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    std::size_t failed_chunk = std::numeric_limits<std::size_t>::max();
    std::exception_ptr failure;

    // The function is called once per chunk, so std::function's indirection is off the hot path.
    auto work = [&](unsigned worker) {
        for (;;) {
            const std::size_t chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunk_count || failed.load(std::memory_order_relaxed))
                return;
            try {
                decode(worker, chunk);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                if (chunk < failed_chunk) {
                    failed_chunk = chunk;
                    failure = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (unsigned worker = 1; worker < workers; ++worker)
        threads.emplace_back(work, worker);
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace cloudthin::laz
