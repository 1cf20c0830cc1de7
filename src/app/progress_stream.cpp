#include "app/progress_stream.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace cloudthin {
namespace {

// Best effort: a terminal that cannot take the line does not stop the conversion.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

progress_stream::progress_stream(std::unique_ptr<point_stream> input, int terminal_fd,
                                 clock::duration delay, clock::duration interval)
    : input_(std::move(input)), fd_(terminal_fd), interval_(interval), start_(clock::now()),
      next_draw_(start_ + delay) {}

progress_stream::~progress_stream() { erase(); }

std::span<const point_xyz> progress_stream::next() {
    const std::span<const point_xyz> block = input_->next();
    if (fd_ < 0)
        return block;
    if (block.empty()) {
        erase();
        fd_ = -1;
        return block;
    }
    done_ += block.size();
    const clock::time_point now = clock::now();
    if (now >= next_draw_)
        draw(now);
    return block;
}

void progress_stream::draw(clock::time_point now) {
    const std::uint64_t total = input_->size();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double percent = total == 0 ? 100.0 : 100.0 * static_cast<double>(done_) / static_cast<double>(total);
    const double millions_per_second = seconds > 0 ? static_cast<double>(done_) / seconds / 1e6 : 0.0;
    char line[128];
    // Carriage return and erase-to-end-of-line: the line overwrites itself in place.
    std::snprintf(line, sizeof line, "\r已读取 %.1f%% (%llu / %llu 点), %.1f 百万点/秒\x1b[K",
                  percent, static_cast<unsigned long long>(done_),
                  static_cast<unsigned long long>(total), millions_per_second);
    write_all(fd_, line);
    drawn_ = true;
    next_draw_ = now + interval_;
}

void progress_stream::erase() {
    if (drawn_ && fd_ >= 0)
        write_all(fd_, "\r\x1b[K");
    drawn_ = false;
}

int progress_terminal() { return ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1; }

} // namespace cloudthin
