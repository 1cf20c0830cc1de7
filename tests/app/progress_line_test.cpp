#include "app/progress_line.hpp"

#include <gtest/gtest.h>

#include "support/pseudo_terminal.hpp"

#include <chrono>
#include <ostream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace cloudthin {
namespace {

using namespace std::chrono_literals;
using testing::pseudo_terminal;

const std::string erase_line = "\r\x1b[K";

TEST(progress_line, draws_the_phase_in_place_and_erases_it) {
    const pseudo_terminal pty;
    {
        progress_line line(pty.terminal(), 0s, 0s);
        line.show("整理体素", 21, 50);
        EXPECT_EQ(pty.drawn(), "\r整理体素: 42.0% (21 / 50)\x1b[K");
        line.erase();
        EXPECT_EQ(pty.drawn(), erase_line);
        line.erase();
        EXPECT_EQ(pty.drawn(), "") << "nothing is left to erase";
        line.show("输出体素", 3, 3);
    }
    EXPECT_EQ(pty.drawn(), "\r输出体素: 100.0% (3 / 3)\x1b[K" + erase_line)
        << "the destructor erases a drawn line";
}

// Standard error points at the terminal meanwhile, so a line without a descriptor that fell
// back to it would show.
class standard_error_to {
  public:
    explicit standard_error_to(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    standard_error_to(const standard_error_to&) = delete;
    standard_error_to& operator=(const standard_error_to&) = delete;
    ~standard_error_to() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

// Several runs on one terminal: each line says which input it is about, the name shortened from
// the left (never inside a character) so that the line fits the terminal's width.
TEST(progress_line, names_its_input_within_the_width) {
    struct row {
        const char* label;
        unsigned short columns;
        const char* shown; // before the text; "" when the label does not fit at all
    };
    const row rows[] = {
        {"dir/scan.laz", 80, "dir/scan.laz: "}, {"dir/scan.laz", 40, "dir/scan.laz: "},
        {"dir/scan.laz", 36, "...n.laz: "},     {"dir/scan.laz", 30, ""},
        {"数据/扫描.laz", 38, "...描.laz: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.label << " at " << r.columns);
        const pseudo_terminal pty;
        ASSERT_TRUE(pty.set_columns(r.columns));
        progress_line line(pty.terminal(), 0s, 0s);
        line.set_label(r.label);
        line.show("整理体素", 21, 50);
        EXPECT_EQ(pty.drawn(), std::string("\r") + r.shown + "整理体素: 42.0% (21 / 50)\x1b[K");
    }
}

TEST(progress_line, stays_quiet) {
    struct quiet_case {
        const char* name;
        bool on_terminal;
        progress_line::clock::duration delay;
    };
    const quiet_case cases[] = {
        {"without a terminal", false, 0s},
        {"for a step shorter than the delay", true, 1h},
    };
    for (const quiet_case& c : cases) {
        const pseudo_terminal pty;
        {
            const standard_error_to redirect(pty.terminal());
            progress_line line(c.on_terminal ? pty.terminal() : -1, c.delay, 0s);
            line.show("整理体素", 1, 2);
            line.erase();
        }
        EXPECT_EQ(pty.drawn(), "") << c.name;
    }
}

// Keeps what is written together with what had reached the terminal before each write.
class noting_buffer final : public std::streambuf {
  public:
    explicit noting_buffer(const pseudo_terminal& pty) : pty_(pty) {}
    std::string log;

  protected:
    int_type overflow(int_type c) override {
        log += pty_.drawn();
        log += traits_type::to_char_type(c);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        log += pty_.drawn();
        log.append(text, static_cast<std::size_t>(count));
        return count;
    }

  private:
    const pseudo_terminal& pty_;
};

TEST(report_beside_line, erases_the_line_before_the_report_goes_on) {
    const pseudo_terminal pty;
    progress_line line(pty.terminal(), 0s, 0s);
    noting_buffer target_buffer(pty);
    std::ostream target(&target_buffer);
    report_beside_line report(target, line);

    line.show("整理体素", 1, 4);
    report << "抽稀后点数: " << 7 << '\n' << std::flush;
    EXPECT_EQ(target_buffer.log,
              "\r整理体素: 25.0% (1 / 4)\x1b[K" + erase_line + "抽稀后点数: 7\n");
}

} // namespace
} // namespace cloudthin
