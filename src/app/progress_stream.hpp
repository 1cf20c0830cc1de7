#pragma once

#include "app/progress_line.hpp"
#include "common/point_stream.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace cloudthin {

// Passes the points of the reader through unchanged and, on a terminal, keeps one
// self-overwriting line on it with the share of points read and the rate. The line appears only
// once the run has lasted `delay` (short runs stay quiet) and is refreshed every `interval`; it is
// erased when the input ends or the stream is destroyed, before any report or error follows.
class progress_stream final : public point_stream {
  public:
    using clock = progress_line::clock;

    // `terminal_fd` is the descriptor to draw on, or -1 for none; `label` names the input on
    // the line.
    progress_stream(std::unique_ptr<point_stream> input, int terminal_fd, std::string label = {},
                    clock::duration delay = std::chrono::seconds(1),
                    clock::duration interval = std::chrono::milliseconds(250));
    progress_stream(const progress_stream&) = delete;
    progress_stream& operator=(const progress_stream&) = delete;

    std::uint64_t size() const override { return input_->size(); }
    std::span<const point_xyz> next() override;
    bool made_ahead() const override { return input_->made_ahead(); }
    std::optional<coordinate_transform> grid() const override { return input_->grid(); }
    bool fills_buffers() const override { return input_->fills_buffers(); }
    std::size_t next_into(std::span<point_xyz> out) override;

  private:
    // Counts `points` more read, and draws or erases the line as they ask.
    void advance(std::size_t points);
    void draw(clock::time_point now);

    std::unique_ptr<point_stream> input_;
    std::optional<progress_line> line_; // none without a terminal or once the input has ended
    std::uint64_t done_ = 0;
};

} // namespace cloudthin
