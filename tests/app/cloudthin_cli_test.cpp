/*
 * Runs the program as a child process and checks its exit status and the exact text it prints.
 * Expected texts come from format_help and format_usage, so the stream, the wrap width and the
 * status are what is pinned here. The terminal test starts and waits for the child itself, because
 * that output must go to a pseudo terminal.
 */
#include <gtest/gtest.h>

#include "app/help_text.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_binary.hpp"

#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cloudthin {
namespace {

using testing::run_cloudthin;

TEST(cloudthin_cli, help_goes_to_stdout_with_status_0) {
    // Help wins even though the option is abbreviated and the output path is missing.
    const auto result = run_cloudthin({"in.las", "--he"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, format_help("cloudthin"));
    EXPECT_EQ(result.err, "");
}

// On a terminal the help texts wrap to its width (without one, to 80 columns, as above).
TEST(cloudthin_cli, help_wraps_to_the_terminal_width) {
    const testing::pseudo_terminal pty;
    struct winsize size {};
    size.ws_col = 50;
    size.ws_row = 24;
    ASSERT_EQ(::ioctl(pty.terminal(), TIOCSWINSZ, &size), 0);
    const testing::temp_dir dir;
    const int err_fd =
        ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = testing::start_cloudthin({"--help"}, dir.path(), pty.terminal(), err_fd);
    ::close(err_fd);
    const int status = testing::wait_for_cloudthin(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal turns each line feed into a carriage return and a line feed.
    const std::string drawn = pty.drawn();
    std::string shown;
    // Only a carriage return directly before a line feed is dropped; a stray one stays and fails
    // the comparison.
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (!(drawn[i] == '\r' && i + 1 < drawn.size() && drawn[i + 1] == '\n'))
            shown += drawn[i];
    EXPECT_EQ(shown, format_help("cloudthin", 50));
    // Without this, a program that ignored the terminal could pass if both widths gave the same
    // text.
    EXPECT_NE(shown, format_help("cloudthin"));
}

TEST(cloudthin_cli, usage_error_goes_to_stderr_with_status_2) {
    // Choices are case-sensitive: "Voxel" is refused although "voxel" is one.
    const auto result = run_cloudthin({"--sample-mode", "Voxel", "in.las", "out.pcd"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, format_usage("cloudthin") +
                              "cloudthin: 错误: 参数 --sample-mode: 无效的选择: 'Voxel'"
                              "（可选值: 'uniform', 'random', 'voxel'）\n");
}

} // namespace
} // namespace cloudthin
