#include <gtest/gtest.h>

#include "support/run_binary.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Faults while the output is written, tried through the real program as a user meets them.
namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::child_settings;
using testing::read_text;
using testing::run_cloudthin;
using testing::snapshot;
using testing::start_cloudthin;
using testing::temp_dir;
using testing::wait_for_cloudthin;
using testing::write_text_file;

const fs::path test_data = CLOUDTHIN_TEST_DATA;

std::string reports_before_writing(const std::string& output, const char* format) {
    return "读取: " + (test_data / "thousand.las").string() +
           "\n原始点数: 1000\n未启用抽稀\n写入: " + output + " (format=" + format + ")\n";
}

// `ulimit -f`: the write fails part way, and ends the run like a full disk.
TEST(output_faults, a_file_size_limit_ends_like_a_full_disk) {
    const temp_dir dir;
    write_text_file(dir / "out.pcd", "old output");
    const auto before = snapshot(dir.path());
    for (const char* format : {"ascii", "binary"}) {
        SCOPED_TRACE(format);
        const auto result =
            run_cloudthin({(test_data / "thousand.las").string(), "out.pcd", "--format", format},
                          dir.path(), child_settings{.file_size_limit = 4096});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, reports_before_writing("out.pcd", format));
        EXPECT_EQ(result.err,
                  "错误：无法写入输出文件 out.pcd: 文件超出允许的大小 (File too large)\n");
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

struct pipe_ends {
    int read = -1;
    int write = -1;
    pipe_ends() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~pipe_ends() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    std::string drain() {
        std::string text;
        char buffer[65536];
        for (ssize_t got; (got = ::read(read, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
};

// The PCD file a plain run makes of thousand.las.
std::string expected_pcd(const char* format) {
    const temp_dir dir;
    const auto result = run_cloudthin(
        {(test_data / "thousand.las").string(), "out.pcd", "--format", format}, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    return read_text(dir / "out.pcd");
}

// `cloudthin in.las /dev/stdout | ...`: the pipe gets the whole file.
TEST(output_faults, writes_into_standard_output_when_it_is_a_pipe) {
    const temp_dir dir;
    for (const char* format : {"ascii", "binary"}) {
        SCOPED_TRACE(format);
        pipe_ends out;
        const int err_fd =
            ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = start_cloudthin(
            {(test_data / "thousand.las").string(), "/dev/stdout", "--format", format}, dir.path(),
            out.write, err_fd);
        ::close(err_fd);
        out.close_write();
        const std::string received = out.drain();
        const int status = wait_for_cloudthin(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The pipe carries the PCD alone; the reports move to standard error.
        EXPECT_EQ(received, expected_pcd(format));
        const std::string reports =
            "读取: " + (test_data / "thousand.las").string() +
            "\n原始点数: 1000\n未启用抽稀\n写入: /dev/stdout (format=" + format + ")\n";
        const std::string err = read_text(dir / "err");
        EXPECT_TRUE(err.starts_with(reports)) << err;
        EXPECT_TRUE(err.ends_with("\n完成\n")) << err;
        EXPECT_EQ(snapshot(dir.path()).size(), 1u);
    }
}

// The reader of the output pipe is gone: one line, status 1, rather than a silent death.
TEST(output_faults, a_pipe_without_reader_is_reported) {
    const temp_dir dir;
    pipe_ends out;
    out.close_read();
    const int err_fd =
        ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_cloudthin({(test_data / "thousand.las").string(), "/dev/stdout"},
                                      dir.path(), out.write, err_fd);
    ::close(err_fd);
    const int status = wait_for_cloudthin(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_text(dir / "err"), "读取: " + (test_data / "thousand.las").string() +
                                          "\n原始点数: 1000\n未启用抽稀\n写入: /dev/stdout "
                                          "(format=binary)\n错误：无法写入输出文件 /dev/stdout: "
                                          "读取端已关闭 (Broken pipe)\n");
}

// `cloudthin in.las /dev/stdout >&-`: the input must not take the closed descriptor, or
// /dev/stdout would name the input and writing would destroy it.
TEST(output_faults, a_closed_standard_output_leaves_the_input_alone) {
    const temp_dir dir;
    fs::copy_file(test_data / "thousand.las", dir / "in.las");
    const std::string before = read_text(dir / "in.las");
    const int err_fd =
        ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = start_cloudthin({"in.las", "/dev/stdout"}, dir.path(), -1, err_fd);
    ::close(err_fd);
    const int status = wait_for_cloudthin(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(read_text(dir / "in.las") == before) << "the input was written over";
    const std::string err = read_text(dir / "err");
    EXPECT_TRUE(err.starts_with("错误：") && err.find("/dev/stdout") != std::string::npos &&
                err.find('\n') == err.size() - 1)
        << err;
}

// Whether `pid` has a descriptor open on a file inside `dir` (the output or its temporary).
bool writes_into(pid_t pid, const fs::path& dir) {
    const std::string inside = dir.string() + "/";
    std::error_code ignored;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        const std::string link = fs::read_symlink(entry.path(), ignored).string();
        if (link.starts_with(inside))
            return true;
    }
    return false;
}

// A LAS file of 300,000 points made of thousand.las, so that writing takes a while.
fs::path large_input(const temp_dir& dir) {
    std::string bytes = read_text(test_data / "thousand.las");
    const std::size_t data_at = 1033; // offset to point data in this file
    const std::uint64_t repeats = 300;
    const std::uint64_t count = 1000 * repeats;
    std::memcpy(bytes.data() + 247, &count, sizeof count); // LAS 1.4 point count
    const std::string records = bytes.substr(data_at);
    bytes.resize(data_at);
    for (std::uint64_t i = 0; i < repeats; ++i)
        bytes += records;
    write_text_file(dir / "large.las", bytes);
    return dir / "large.las";
}

// Kills a run in the middle of writing: it dies by the signal, and the old output is all that
// is left. The run is stopped as soon as it has its output open, then given the signal.
TEST(output_faults, a_run_killed_while_writing_leaves_the_old_output) {
    const temp_dir input_dir;
    const fs::path input = large_input(input_dir);
    const temp_dir dir;
    write_text_file(dir / "out.pcd", "old output");
    const auto before = snapshot(dir.path());
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            const pid_t pid = start_cloudthin({input.string(), "out.pcd", "--format", "ascii"},
                                              dir.path(), null_fd, null_fd);
            pid_t ended = 0;
            while (!writes_into(pid, dir.path()) && (ended = ::waitpid(pid, nullptr, WNOHANG)) == 0)
                std::this_thread::yield();
            if (ended == pid) {
                write_text_file(dir / "out.pcd", "old output"); // finished before it was seen
                continue;
            }
            ::kill(pid, SIGSTOP);
            caught = writes_into(pid, dir.path());
            if (caught)
                ::kill(pid, signal_number);
            ::kill(pid, SIGCONT);
            const int status = wait_for_cloudthin(pid);
            if (!caught) {
                write_text_file(dir / "out.pcd", "old output"); // finished before the stop
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        EXPECT_TRUE(caught) << "the run always finished before it could be stopped";
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    ::close(null_fd);
}

// An interrupt after the output is in place: the run finishes normally. The run's standard
// output is a pipe left so full that the run blocks on its reports once the output is done.
TEST(output_faults, an_interrupt_after_the_output_is_in_place_lets_the_run_finish) {
    const temp_dir dir;
    const std::vector<std::string> args{(test_data / "thousand.las").string(), "out.pcd"};
    const auto plain = run_cloudthin(args, dir.path());
    ASSERT_EQ(plain.status, 0);
    const std::string expected = read_text(dir / "out.pcd");
    write_text_file(dir / "out.pcd", "old output");

    pipe_ends out;
    const int capacity = ::fcntl(out.write, F_SETPIPE_SZ, 4096);
    ASSERT_GE(capacity, static_cast<int>(plain.out.size()));
    const std::string filler(static_cast<std::size_t>(capacity) - plain.out.size() + 1, 'f');
    ASSERT_EQ(::write(out.write, filler.data(), filler.size()),
              static_cast<ssize_t>(filler.size()));
    const pid_t pid = start_cloudthin(args, dir.path(), out.write, 2);
    out.close_write();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (read_text(dir / "out.pcd") != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the run did not wait for its reports";
    ::kill(pid, SIGINT);
    const std::string received = out.drain();
    const int status = wait_for_cloudthin(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(received, filler + plain.out);
    EXPECT_EQ(read_text(dir / "out.pcd"), expected);
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

} // namespace
} // namespace cloudthin
