#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace cloudthin {

// The number of threads share_work(threads, count, ...) runs on, at most.
inline std::size_t work_runs(unsigned threads, std::size_t count) {
    return std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
}

// Calls work(k, run) for k = 0 .. count - 1 on up to `threads` threads, the calling thread one
// of them (run 0; the others 1 .. work_runs() - 1), each taking the next k nobody has taken, so
// that a thread given long pieces does not hold up the others. A thread that cannot be started
// leaves its share to the others; a failure on any thread ends the work, and the first is thrown
// here once every thread has stopped.
template <class piece_work>
void share_work(unsigned threads, std::size_t count, piece_work&& work) {
    const std::size_t runs = work_runs(threads, count);
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(runs);
    const auto run = [&](std::size_t r) {
        try {
            for (std::size_t k = next++; k < count; k = next++)
                work(k, r);
        } catch (...) {
            failures[r] = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t r = 1; r < runs; ++r) {
        try {
            helpers.emplace_back(run, r);
        } catch (const std::system_error&) {
            break;
        }
    }
    run(0);
    for (std::thread& t : helpers)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace cloudthin
