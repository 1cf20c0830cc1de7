#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace cloudthin {

// One job at a time on a thread of its own while the caller goes on: start() waits for the job
// before it, wait() for the last one, and either throws again what that job threw. Where no
// thread can be started the job runs at once on the caller's thread.
class background_job {
  public:
    background_job() = default;
    background_job(const background_job&) = delete;
    background_job& operator=(const background_job&) = delete;
    // A job still running is waited for; what it threw is dropped, as the caller is on its way
    // out already.
    ~background_job() {
        if (thread_.joinable())
            thread_.join();
    }

    void start(std::function<void()> job) {
        wait();
        job_ = std::move(job);
        try {
            thread_ = std::thread([this] {
                try {
                    job_();
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            job_();
        }
    }

    void wait() {
        if (thread_.joinable())
            thread_.join();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

  private:
    std::function<void()> job_;
    std::thread thread_;
    std::exception_ptr failure_;
};

} // namespace cloudthin
