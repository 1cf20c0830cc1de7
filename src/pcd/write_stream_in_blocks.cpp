#include "pcd/write_stream_in_blocks.hpp"

#include "common/available_cores.hpp"
#include "common/error.hpp"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace cloudthin {

unsigned writer_thread_count() { return available_cores() >= 2 ? 2 : 1; }

namespace {

// The stream's points in runs of at most a given length, cut from its blocks; checks that the
// blocks add up to the stream's size().
class point_runs {
  public:
    explicit point_runs(point_stream& stream) : stream_(stream), expected_(stream.size()) {}

    // The next run of 1 to `limit` points, empty once the stream has ended. Throws error as soon
    // as the stream has yielded more points than it announced, or when it ends with fewer.
    std::span<const point_xyz> next(std::size_t limit) {
        if (rest_.empty() && !ended_)
            pull();
        const std::span<const point_xyz> run = rest_.first(std::min(limit, rest_.size()));
        rest_ = rest_.subspan(run.size());
        return run;
    }

  private:
    void pull() {
        rest_ = stream_.next();
        if (rest_.size() > expected_ - yielded_)
            throw error("点流给出的点多于其声明的 " + std::to_string(expected_) + " 个");
        yielded_ += rest_.size();
        ended_ = rest_.empty();
        if (ended_ && yielded_ != expected_)
            throw error("点流声明 " + std::to_string(expected_) + " 个点, 却只给出 " +
                        std::to_string(yielded_) + " 个");
    }

    point_stream& stream_;
    std::uint64_t expected_;
    std::uint64_t yielded_ = 0;
    std::span<const point_xyz> rest_;
    bool ended_ = false;
};

void write_bytes(output_file& file, const char* begin, const char* end) {
    file.write({begin, static_cast<std::size_t>(end - begin)});
}

void write_on_one_thread(output_file& file, point_runs& runs, std::size_t block_points,
                         std::size_t max_bytes_per_point, const block_formatter& format_block) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(block_points * max_bytes_per_point);
    char* end = buffer.get();
    std::size_t buffered = 0;
    for (auto run = runs.next(block_points); !run.empty();
         run = runs.next(block_points - buffered)) {
        end = format_block(run, end);
        buffered += run.size();
        if (buffered == block_points) {
            write_bytes(file, buffer.get(), end);
            end = buffer.get();
            buffered = 0;
        }
    }
    if (buffered > 0)
        write_bytes(file, buffer.get(), end);
}

// One thread's share of the work: a write's worth of points copied from the stream, and the
// bytes made of them.
struct job {
    enum class state { free, filled, finished };

    std::unique_ptr<point_xyz[]> points;
    std::size_t count = 0;
    std::size_t number = 0; // position of the write in the file
    std::unique_ptr<char[]> bytes;
    state status = state::free;
};

class threaded_writer {
  public:
    threaded_writer(output_file& file, point_runs& runs, std::size_t block_points,
                    std::size_t max_bytes_per_point, const block_formatter& format_block,
                    std::size_t threads)
        : file_(file), runs_(runs), block_points_(block_points), format_block_(format_block),
          jobs_(threads) {
        for (job& j : jobs_) {
            j.points = std::make_unique_for_overwrite<point_xyz[]>(block_points);
            // Sized for the worst case; pages nobody writes are never backed by memory.
            j.bytes = std::make_unique_for_overwrite<char[]>(block_points * max_bytes_per_point);
        }
    }

    void run() {
        std::vector<std::jthread> helpers;
        try {
            start_helpers(helpers);
            pull_and_hand_out();
        } catch (...) {
            stop(std::current_exception());
        }
        helpers.clear(); // joins
        if (failure_)
            std::rethrow_exception(failure_);
    }

  private:
    // A helper that the system cannot start leaves its jobs to the threads that did start (the
    // calling thread alone, at worst), so the file is written all the same.
    void start_helpers(std::vector<std::jthread>& helpers) {
        helpers.reserve(jobs_.size() - 1);
        for (std::size_t t = 1; t < jobs_.size(); ++t) {
            try {
                helpers.emplace_back([this, t] { format_and_write_jobs(jobs_[t]); });
            } catch (const std::system_error&) {
                jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(t), jobs_.end());
                return;
            }
        }
    }

    // The calling thread: fills its own job and then each helper's, formats and writes its own,
    // and so on until the stream ends.
    void pull_and_hand_out() {
        job& own = jobs_[0];
        std::size_t next_number = 0;
        for (bool ended = false; !ended;) {
            if (!fill(own))
                return finish_from(1);
            own.number = next_number++;
            for (std::size_t t = 1; t < jobs_.size(); ++t) {
                job& helper_job = jobs_[t];
                if (!wait_for(helper_job))
                    return;
                if (!fill(helper_job)) {
                    // The helpers before t got a job this round: they too are told once they
                    // have taken it.
                    finish_from(1);
                    ended = true;
                    break;
                }
                helper_job.number = next_number++;
                set_status(helper_job, job::state::filled);
            }
            if (!format_and_write(own))
                return;
        }
    }

    // A helper: formats and writes each job the calling thread fills for it.
    void format_and_write_jobs(job& j) {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return j.status != job::state::free || failure_; });
                if (failure_ || j.status == job::state::finished)
                    return;
            }
            if (!format_and_write(j))
                return;
        }
    }

    // Copies up to a write's worth of points into `j`; false when the stream had none left.
    bool fill(job& j) {
        j.count = 0;
        for (auto run = runs_.next(block_points_); !run.empty();
             run = runs_.next(block_points_ - j.count)) {
            std::copy(run.begin(), run.end(), j.points.get() + j.count);
            j.count += run.size();
            if (j.count == block_points_)
                break;
        }
        return j.count > 0;
    }

    // False when the run stopped on a failure first.
    bool format_and_write(job& j) {
        const char* const end = format_block_({j.points.get(), j.count}, j.bytes.get());
        const std::size_t number = j.number;
        {
            std::unique_lock lock(mutex_);
            j.status = job::state::free; // its points may be refilled while its bytes are written
            changed_.notify_all();
            changed_.wait(lock, [&] { return block_to_write_ == number || failure_; });
            if (failure_)
                return false;
        }
        try {
            write_bytes(file_, j.bytes.get(), end);
        } catch (...) {
            stop(std::current_exception());
            return false;
        }
        const std::lock_guard lock(mutex_);
        ++block_to_write_;
        changed_.notify_all();
        return true;
    }

    // Waits until the helper owning `j` has taken its points; false on a failure.
    bool wait_for(job& j) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return j.status == job::state::free || failure_; });
        return !failure_;
    }

    // Tells the helpers from `first` on that no more jobs come, once each has taken its last.
    void finish_from(std::size_t first) {
        for (std::size_t t = first; t < jobs_.size(); ++t) {
            if (!wait_for(jobs_[t]))
                return;
            set_status(jobs_[t], job::state::finished);
        }
    }

    void set_status(job& j, job::state status) {
        const std::lock_guard lock(mutex_);
        j.status = status;
        changed_.notify_all();
    }

    void stop(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = std::move(failure);
        changed_.notify_all();
    }

    output_file& file_;
    point_runs& runs_;
    std::size_t block_points_;
    const block_formatter& format_block_;
    std::vector<job> jobs_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t block_to_write_ = 0;
    std::exception_ptr failure_;
};

} // namespace

void write_stream_in_blocks(output_file& file, point_stream& points, block_plan plan,
                            const block_formatter& format_block, unsigned thread_count) {
    assert(plan.points_per_block > 0 && thread_count > 0);
    // Never more buffer than the stream's size asks for, nor threads than it has writes.
    const std::uint64_t size = points.size();
    const std::size_t block_points =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, plan.points_per_block));
    const std::uint64_t block_count = (size + block_points - 1) / block_points;
    point_runs runs(points);
    if (thread_count < 2 || block_count < 2)
        return write_on_one_thread(file, runs, block_points, plan.max_bytes_per_point,
                                   format_block);
    const auto threads =
        static_cast<std::size_t>(std::min<std::uint64_t>(thread_count, block_count));
    threaded_writer(file, runs, block_points, plan.max_bytes_per_point, format_block, threads)
        .run();
}

} // namespace cloudthin
