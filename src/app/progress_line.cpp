#include "app/progress_line.hpp"

#include "app/display_width.hpp"
#include "app/terminal_columns.hpp"
#include "app/unicode_text.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace cloudthin {
namespace {

// Best effort: a terminal that cannot take the line does not stop the conversion.
void write_all(int fd, std::string_view text) {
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

// The end of `label` that fits in `columns`, behind "..." when it had to be cut; empty when
// not even a few of its characters would fit.
std::string fit_from_left(const std::string& label, std::size_t columns) {
    if (display_width(label) <= columns)
        return label;
    constexpr std::string_view cut = "...";
    if (columns < cut.size() + 4)
        return {};
    // Drop whole characters from the front until the rest fits.
    for (std::size_t at = read_code_point(label, 0).length; at < label.size();
         at += read_code_point(label, at).length) {
        const std::string_view tail = std::string_view(label).substr(at);
        if (display_width(tail) + cut.size() <= columns)
            return std::string(cut).append(tail);
    }
    return {};
}

} // namespace

progress_line::progress_line(int terminal_fd, clock::duration delay, clock::duration interval)
    : fd_(terminal_fd), interval_(interval), start_(clock::now()), next_draw_(start_ + delay) {}

progress_line::~progress_line() { erase(); }

void progress_line::show(std::string_view phase, std::uint64_t done, std::uint64_t total) {
    const clock::time_point now = clock::now();
    if (!due(now))
        return;
    const double percent =
        total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ": %.1f%% (%llu / %llu)", percent,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    draw(std::string(phase).append(numbers), now);
}

void progress_line::draw(std::string_view text, clock::time_point now) {
    if (fd_ < 0)
        return;
    // Carriage return and erase-to-end-of-line: the line overwrites itself in place. The last
    // column stays free, so that the cursor never wraps to a new line.
    std::string line = "\r";
    if (!label_.empty()) {
        const std::size_t columns = terminal_columns(fd_);
        const std::size_t taken = display_width(text) + 3; // ": " and the free column
        const std::string label = fit_from_left(label_, columns > taken ? columns - taken : 0);
        if (!label.empty())
            line.append(label).append(": ");
    }
    line.append(text).append("\x1b[K");
    write_all(fd_, line);
    drawn_ = true;
    next_draw_ = now + interval_;
}

void progress_line::erase() {
    if (drawn_ && fd_ >= 0)
        write_all(fd_, "\r\x1b[K");
    drawn_ = false;
}

report_beside_line::report_beside_line(std::ostream& target, progress_line& line)
    : std::ostream(nullptr), buffer_(target.rdbuf(), line) {
    rdbuf(&buffer_);
}

report_beside_line::erasing_buffer::int_type
report_beside_line::erasing_buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    line_.erase();
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize report_beside_line::erasing_buffer::xsputn(const char* text,
                                                           std::streamsize count) {
    line_.erase();
    return target_->sputn(text, count);
}

int report_beside_line::erasing_buffer::sync() { return target_->pubsync(); }

int progress_terminal() { return ::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1; }

} // namespace cloudthin
