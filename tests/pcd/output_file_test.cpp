#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/temp_dir.hpp"
#include "pcd/output_file.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::temp_dir;
using testing::snapshot;
using testing::write_text_file;

using writer = void (*)(const std::string&, const point_array&);

struct encoding {
    const char* name;
    writer write;
};
constexpr encoding encodings[] = {{"ascii", write_pcd_ascii}, {"binary", write_pcd_binary}};

const point_array two_points = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};

// The file write_pcd_binary makes of two_points, for comparison.
std::string expected_binary(const temp_dir& dir) {
    write_pcd_binary(dir / "reference", two_points);
    std::string bytes = read_text(dir / "reference");
    fs::remove(dir / "reference");
    return bytes;
}

mode_t mode_of(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(output_file, replaces_an_existing_file_entirely_and_keeps_its_mode) {
    temp_dir dir;
    const std::string expected = expected_binary(dir);
    const std::string out = dir / "out.pcd";
    write_text_file(out, std::string(1 << 20, 'x'));
    ::chmod(out.c_str(), 0640);
    write_pcd_binary(out, two_points);
    EXPECT_TRUE(read_text(out) == expected);
    EXPECT_EQ(mode_of(out), 0640u);
    EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "a temporary file was left behind";
}

TEST(output_file, new_file_mode_follows_the_umask) {
    temp_dir dir;
    struct row {
        mode_t mask;
        mode_t mode;
    };
    for (row r : {row{022, 0644}, row{077, 0600}, row{0, 0666}}) {
        SCOPED_TRACE(r.mask);
        const std::string out = dir / ("out" + std::to_string(r.mask) + ".pcd");
        const mode_t saved = ::umask(r.mask);
        write_pcd_ascii(out, two_points);
        ::umask(saved);
        EXPECT_EQ(mode_of(out), r.mode);
    }
}

// The temporary's name adds to the output's; it must stay within the 255 bytes of a name.
TEST(output_file, long_names_still_get_a_temporary) {
    temp_dir dir;
    const std::string out = dir / (std::string(250, 'n') + ".pcd");
    write_pcd_ascii(out, two_points);
    EXPECT_TRUE(read_text(out).ends_with("\n4.000000 5.000000 6.000000\n"));
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

TEST(output_file, symbolic_links_lead_to_the_file_replaced) {
    temp_dir dir;
    const std::string expected = expected_binary(dir);
    fs::create_directory(dir.path() / "sub");
    write_text_file(dir / "sub/target.pcd", "old");
    ::chmod((dir / "sub/target.pcd").c_str(), 0600);
    fs::create_symlink("link2", dir.path() / "link1");          // relative to its own directory
    fs::create_symlink("sub/target.pcd", dir.path() / "link2"); // a chain of two
    fs::create_symlink("sub/new.pcd", dir.path() / "dangling");

    write_pcd_binary(dir / "link1", two_points);
    write_pcd_binary(dir / "dangling", two_points);

    EXPECT_EQ(fs::read_symlink(dir.path() / "link1"), "link2");
    EXPECT_EQ(fs::read_symlink(dir.path() / "link2"), "sub/target.pcd");
    EXPECT_EQ(fs::read_symlink(dir.path() / "dangling"), "sub/new.pcd");
    EXPECT_TRUE(read_text(dir / "sub/target.pcd") == expected);
    EXPECT_EQ(mode_of(dir / "sub/target.pcd"), 0600u);
    EXPECT_TRUE(read_text(dir / "sub/new.pcd") == expected);
    EXPECT_EQ(snapshot(dir.path()).size(), 6u) << "a temporary file was left behind";
}

// Runs `write` and expects an error naming `path` and `reason`.
void expect_failure(writer write, const std::string& path, const point_array& points,
                    const std::string& reason) {
    try {
        write(path, points);
        ADD_FAILURE() << "no error for " << path;
    } catch (const error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(output_file, failing_to_create_leaves_everything_as_it_was) {
    temp_dir dir;
    write_text_file(dir / "old.pcd", "old output");
    write_text_file(dir / "plain.txt", "not a directory");
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("loop2", dir.path() / "loop1");
    fs::create_symlink("loop1", dir.path() / "loop2");
    fs::create_symlink("missing/out.pcd", dir.path() / "into_missing");
    struct row {
        std::string path;
        const char* reason;
    };
    const row rows[] = {
        {dir / "missing/out.pcd", "文件或目录不存在"}, {dir / "into_missing", "文件或目录不存在"},
        {dir / "sub", "该路径是一个目录"},           {dir / "sub/", "该路径是一个目录"},
        {dir / "plain.txt/out.pcd", "不是目录"},     {dir / "loop1", "符号链接"},
    };
    const auto before = snapshot(dir.path());
    for (const row& r : rows)
        for (const encoding& e : encodings) {
            SCOPED_TRACE(r.path + " " + e.name);
            expect_failure(e.write, r.path, two_points, r.reason);
            EXPECT_EQ(snapshot(dir.path()), before);
        }
}

TEST(output_file, refuses_places_without_write_permission) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores permission bits";
    temp_dir dir;
    fs::create_directory(dir.path() / "locked");
    write_text_file(dir / "locked/old.pcd", "old output");
    write_text_file(dir / "read_only.pcd", "old output");
    ::chmod((dir / "read_only.pcd").c_str(), 0444);
    ::chmod((dir / "locked").c_str(), 0555);
    const auto before = snapshot(dir.path());
    for (const std::string path :
         {dir / "locked/new.pcd", dir / "locked/old.pcd", dir / "read_only.pcd"})
        for (const encoding& e : encodings) {
            SCOPED_TRACE(path + " " + e.name);
            expect_failure(e.write, path, two_points, "权限不足");
            EXPECT_EQ(snapshot(dir.path()), before);
        }
}

// Runs `body` in a forked child, so that limits and signals stay there, and returns the child's
// wait status. A body that returns ends the child with status 0, one that throws with 3 (the
// child must never return into the test runner).
template <typename Body> int wait_status_of_child(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            body();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        ADD_FAILURE() << "cannot run a child process";
    return status;
}

// A file size limit makes the writes fail part way, as a full disk would. It runs in a child so
// the limit and the ignored signal do not reach the other tests.
TEST(output_file, running_out_of_space_keeps_the_old_output) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    const auto before = snapshot(dir.path());
    point_array big(400'000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = {0.5 * static_cast<double>(i), 1.0, 2.0};
    for (const encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const int status = wait_status_of_child([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                e.write(out, big);
            } catch (const error& failure) {
                const std::string message = failure.what();
                ::_exit(message.find(out) != std::string::npos &&
                                message.find("文件超出允许的大小") != std::string::npos
                            ? 0
                            : 2);
            }
            ::_exit(1);
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: wrong message";
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Ctrl-C, a hang-up or a kill in the middle of writing: the process still dies by the signal,
// without its temporary, and the old output stays as it was. Each runs in a child, which the
// signal ends.
TEST(output_file, a_signal_while_writing_removes_the_temporary) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    const auto before = snapshot(dir.path());
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const int status = wait_status_of_child([&] {
            output_file file(out);
            file.write(std::string(1 << 16, 'x'));
            std::raise(signal_number);
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// A pipe cannot be replaced by a regular file without breaking whoever reads it.
TEST(output_file, writes_into_an_existing_pipe) {
    temp_dir dir;
    const std::string expected = expected_binary(dir);
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_text(pipe); });
    write_pcd_binary(pipe, two_points);
    reader.join();
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

} // namespace
} // namespace cloudthin
