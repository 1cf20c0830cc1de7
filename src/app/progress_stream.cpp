/*
 * Passes reads through to the wrapped input and reports on them. Both ways of reading hand their
 * count to advance(), which adds it to the total and redraws once a refresh is due. The line
 * exists only from construction with a usable descriptor until the first empty read.
 */
#include "app/progress_stream.hpp"

#include <cstdio>

namespace cloudthin {

progress_stream::progress_stream(std::unique_ptr<point_stream> input, int terminal_fd,
                                 std::string label, clock::duration delay, clock::duration interval)
    : input_(std::move(input)) {
    if (terminal_fd >= 0) {
        line_.emplace(terminal_fd, delay, interval);
        line_->set_label(std::move(label));
    }
}

std::span<const point_xyz> progress_stream::next() {
    const std::span<const point_xyz> block = input_->next();
    advance(block.size());
    return block;
}

std::size_t progress_stream::next_into(std::span<point_xyz> out) {
    const std::size_t made = input_->next_into(out);
    advance(made);
    return made;
}

void progress_stream::advance(std::size_t points) {
    if (!line_)
        return;
    // A count of 0 is taken as the end of the input; after the reset, later calls return at the
    // check above.
    if (points == 0) {
        // The reading is over: the line goes, and nothing after the end draws it again.
        line_.reset();
        return;
    }
    done_ += points;
    const clock::time_point now = clock::now();
    if (line_->due(now))
        draw(now);
}

void progress_stream::draw(clock::time_point now) {
    const std::uint64_t total = input_->size();
    const double seconds = std::chrono::duration<double>(now - line_->start()).count();
    // An input that declares no points shows 100%, which avoids dividing by zero; 250 of 1000
    // gives 25.0%.
    const double percent =
        total == 0 ? 100.0 : 100.0 * static_cast<double>(done_) / static_cast<double>(total);
    const double millions_per_second =
        seconds > 0 ? static_cast<double>(done_) / seconds / 1e6 : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "已读取 %.1f%% (%llu / %llu 点), %.1f 百万点/秒", percent,
                  static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total),
                  millions_per_second);
    line_->draw(line, now);
}

} // namespace cloudthin
