#pragma once

#include "common/phase_progress.hpp"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace cloudthin {

// One self-overwriting line on a terminal that tells how far the run has come. It appears only
// once the run has lasted `delay` since the line was made (short runs stay quiet) and is
// refreshed at most every `interval`; erase() removes it before a report follows, and so does
// the destructor, so that an error never lands on top of it.
class progress_line final : public phase_progress {
  public:
    using clock = std::chrono::steady_clock;

    // `terminal_fd` is the descriptor to draw on, or -1 for none: then nothing is ever drawn.
    explicit progress_line(int terminal_fd, clock::duration delay = std::chrono::seconds(1),
                           clock::duration interval = std::chrono::milliseconds(250));
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;
    ~progress_line() override;

    // Draws "{phase}: {percent}% ({done} / {total})" when a refresh is due.
    void show(std::string_view phase, std::uint64_t done, std::uint64_t total) override;

    // For a caller that words the line itself: when the line was made, whether a refresh is due
    // at `now`, and putting `text` in place of what the line showed.
    clock::time_point start() const { return start_; }
    bool due(clock::time_point now) const { return fd_ >= 0 && now >= next_draw_; }
    void draw(std::string_view text, clock::time_point now);

    void erase();

    // What the line is about (the input), put before its text and shortened from the left to
    // leave the text room on the terminal's width: several runs on one terminal stay apart.
    void set_label(std::string label) { label_ = std::move(label); }

  private:
    int fd_;
    std::string label_;
    clock::duration interval_;
    clock::time_point start_;
    clock::time_point next_draw_;
    bool drawn_ = false;
};

// A stream for reports written by code that knows nothing of the line (the thinning stage's
// count, say): what is written goes on to `target` only after the line is erased.
class report_beside_line final : public std::ostream {
  public:
    report_beside_line(std::ostream& target, progress_line& line);

  private:
    class erasing_buffer final : public std::streambuf {
      public:
        erasing_buffer(std::streambuf* target, progress_line& line)
            : target_(target), line_(line) {}

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

      private:
        std::streambuf* target_;
        progress_line& line_;
    };

    erasing_buffer buffer_;
};

// The descriptor progress lines should draw on for this process: standard error when it is a
// terminal, otherwise -1.
int progress_terminal();

} // namespace cloudthin
