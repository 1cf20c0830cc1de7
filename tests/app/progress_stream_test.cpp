/*
 * Checks that progress_stream hands on the points and grid of the stream it wraps while it draws a
 * progress line on a terminal. A point_array_stream supplies points in small batches, a pseudo
 * terminal stands in for the user's screen, and the tests compare both the points that come out
 * and the text that was drawn. Zero durations make the line appear at once; leaving them out tests
 * the quiet default.
 */
#include "app/progress_stream.hpp"

#include <gtest/gtest.h>

#include "common/point_array_stream.hpp"
#include "support/pseudo_terminal.hpp"
#include "thinning/thinning_points.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace cloudthin {
namespace {

using namespace std::chrono_literals;

using testing::pseudo_terminal;

// x is the index, so a lost, repeated or reordered point breaks the equality checks.
point_array numbered(std::size_t n) {
    point_array points(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = {static_cast<double>(i), 0.5, -1.0};
    return points;
}

const std::string erase_line = "\r\x1b[K";

TEST(progress_stream, draws_a_self_overwriting_line_and_erases_it_at_the_end) {
    const pseudo_terminal pty;
    // Batches of 10 out of 40 make the first count 10 / 40, hence the 25.0% looked for below.
    progress_stream stream(std::make_unique<point_array_stream>(numbered(40), 10), pty.terminal(),
                           "", 0s, 0s);
    EXPECT_EQ(stream.size(), 40u);
    const point_array passed = collect_points(stream);
    EXPECT_EQ(passed, numbered(40));

    // Read once and kept, because drawn() returns just what has arrived since the previous call.
    const std::string text = pty.drawn();
    EXPECT_NE(text.find("\r已读取 25.0% (10 / 40 点)"), std::string::npos) << text;
    EXPECT_NE(text.find("\r已读取 100.0% (40 / 40 点)"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "the line must never scroll";
    // Fatal, because with a shorter text the unsigned subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(text.size(), erase_line.size());
    EXPECT_EQ(text.substr(text.size() - erase_line.size()), erase_line);
}

TEST(progress_stream, counts_points_made_in_the_readers_memory_alike) {
    const pseudo_terminal pty;
    progress_stream stream(std::make_unique<point_array_stream>(numbered(40), 10, true),
                           pty.terminal(), "", 0s, 0s);
    ASSERT_TRUE(stream.fills_buffers());
    point_array passed(64);
    std::size_t made = 0;
    // Starting n at 1 lets the loop begin. After 40 points the span still has 24 free places, so a
    // return of 0 means the end of the input, not a full buffer.
    for (std::size_t n = 1; n > 0; made += n)
        n = stream.next_into(std::span<point_xyz>(passed).subspan(made));
    passed.resize(made);
    EXPECT_EQ(passed, numbered(40));

    const std::string text = pty.drawn();
    EXPECT_NE(text.find("\r已读取 25.0% (10 / 40 点)"), std::string::npos) << text;
    EXPECT_NE(text.find("\r已读取 100.0% (40 / 40 点)"), std::string::npos) << text;
    ASSERT_GE(text.size(), erase_line.size());
    EXPECT_EQ(text.substr(text.size() - erase_line.size()), erase_line);
}

// The stage after it sees the grid the reader's points were made on.
TEST(progress_stream, passes_the_grid_of_its_input_on) {
    const pseudo_terminal pty;
    // The scales and offsets differ between axes, so swapped axes or a scale taken for an offset
    // would show.
    const coordinate_transform grid{{0.01, 0.02, 0.5}, {100.0, -3.0, 0.25}};
    const progress_stream on_grid(std::make_unique<testing::stream_on_grid>(numbered(4), 2, grid),
                                  pty.terminal());
    ASSERT_TRUE(on_grid.grid().has_value());
    EXPECT_EQ(on_grid.grid()->scale, grid.scale);
    EXPECT_EQ(on_grid.grid()->offset, grid.offset);
    const progress_stream without(std::make_unique<point_array_stream>(numbered(4), 2),
                                  pty.terminal());
    EXPECT_FALSE(without.grid().has_value());
}

TEST(progress_stream, stays_quiet_for_a_short_run) {
    const pseudo_terminal pty;
    // With the default durations, 40 points from memory are through before a line is due.
    progress_stream stream(std::make_unique<point_array_stream>(numbered(40), 10), pty.terminal());
    EXPECT_EQ(collect_points(stream).size(), 40u);
    EXPECT_EQ(pty.drawn(), "");
}

TEST(progress_stream, erases_its_line_when_the_run_stops_part_way) {
    const pseudo_terminal pty;
    {
        // The inner scope destroys the stream after one batch, before it has seen the end of its
        // input, so the erasing must come from the destructor.
        progress_stream stream(std::make_unique<point_array_stream>(numbered(40), 10),
                               pty.terminal(), "", 0s, 0s);
        stream.next();
    }
    const std::string text = pty.drawn();
    EXPECT_NE(text.find("已读取 25.0%"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - erase_line.size()), erase_line);
}

TEST(progress_stream, draws_nothing_without_a_terminal) {
    // Five points in batches of two leave a last batch of one, which must come through as well.
    progress_stream stream(std::make_unique<point_array_stream>(numbered(5), 2), -1, "", 0s, 0s);
    EXPECT_EQ(collect_points(stream), numbered(5));
}

} // namespace
} // namespace cloudthin
