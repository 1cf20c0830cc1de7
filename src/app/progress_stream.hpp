#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "common/point_stream.hpp"

namespace cloudthin {

// Passes the points of the reader through unchanged and, on a terminal, keeps one
// self-overwriting line on it with the share of points read and the rate. The line appears only
// once the run has lasted `delay` (short runs stay quiet) and is refreshed every `interval`; it is
// erased when the input ends or the stream is destroyed, before any report or error follows.
class progress_stream final : public point_stream {
  public:
    using clock = std::chrono::steady_clock;

    // `terminal_fd` is the descriptor to draw on, or -1 for none.
    progress_stream(std::unique_ptr<point_stream> input, int terminal_fd,
                    clock::duration delay = std::chrono::seconds(1),
                    clock::duration interval = std::chrono::milliseconds(250));
    progress_stream(const progress_stream&) = delete;
    progress_stream& operator=(const progress_stream&) = delete;
    ~progress_stream() override;

    std::uint64_t size() const override { return input_->size(); }
    std::span<const point_xyz> next() override;

  private:
    void draw(clock::time_point now);
    void erase();

    std::unique_ptr<point_stream> input_;
    int fd_;
    clock::duration interval_;
    clock::time_point start_;
    clock::time_point next_draw_;
    std::uint64_t done_ = 0;
    bool drawn_ = false;
};

// The descriptor progress_stream should draw on for this process: standard error when it is a
// terminal, otherwise -1.
int progress_terminal();

} // namespace cloudthin
