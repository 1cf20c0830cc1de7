#include "output/background_writeback.hpp"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>

namespace cloudthin {

void background_writeback::written_up_to(std::uint64_t end) {
    if (end < handed_ + step_bytes || failed_to_start_)
        return;
    {
        // The thread writes out from where it last stopped up to here.
        const std::lock_guard hold(lock_);
        end_ = end;
    }
    handed_ = end;
    if (!thread_.joinable() && !start_thread())
        return;
    wanted_.notify_one();
}

// The thread takes no signals: it may wait in the kernel for the disk, and a signal sent to the
// process while it waits there would wait with it, until the run had ended as if not told; the
// threads that do the work take them at once. A new thread has its creator's mask, so every
// signal is blocked around its creation.
bool background_writeback::start_thread() {
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_ = std::jthread([this](std::stop_token stop) { write_out(stop); });
    } catch (const std::system_error&) {
        failed_to_start_ = true;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !failed_to_start_;
}

void background_writeback::stop() {
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
}

void background_writeback::write_out(std::stop_token stop) {
    for (;;) {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        {
            std::unique_lock hold(lock_);
            if (!wanted_.wait(hold, stop, [this] { return end_ > begin_; }))
                return;
            begin = begin_;
            end = end_;
            begin_ = end_;
        }
        // Starts the writing of pages not yet being written, and waits only for the requests to
        // be queued.
        ::sync_file_range(fd_, static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                          SYNC_FILE_RANGE_WRITE);
    }
}

} // namespace cloudthin
