#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace cloudthin {

// Has the kernel write a file's data out to its disk while the file is still being written, on a
// thread of its own. Replacing a file by rename makes some file systems (ext4) write the new
// file out before the rename returns, and a large output then waits at the end of a run for
// the whole of its data to reach the disk; started early, that writing overlaps with the work
// that makes the data. Only a hint: a thread that cannot be started, or a range the kernel will
// not write out, leaves the file to be written out as it would have been.
class background_writeback {
  public:
    explicit background_writeback(int fd) : fd_(fd) {}
    background_writeback(const background_writeback&) = delete;
    background_writeback& operator=(const background_writeback&) = delete;
    ~background_writeback() { stop(); }

    // The file now holds data up to `end`, from where it was last told (or from 0); it is
    // handed on to the thread in steps of `step_bytes` at least.
    void written_up_to(std::uint64_t end);

    // Ends the thread without waiting for the writing it started; before the file is closed.
    void stop();

  private:
    static constexpr std::uint64_t step_bytes = std::uint64_t{16} << 20;

    bool start_thread();
    void write_out(std::stop_token stop);

    int fd_;
    std::uint64_t handed_ = 0; // end_ as last set, kept by the writer's thread without the lock
    std::mutex lock_;
    std::condition_variable_any wanted_;
    std::uint64_t begin_ = 0; // the range the thread is asked to write out next
    std::uint64_t end_ = 0;
    bool failed_to_start_ = false;
    std::jthread thread_;
};

} // namespace cloudthin
