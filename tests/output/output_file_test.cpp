/*
 * Writes small point files and raw bytes to real paths in temporary directories and checks what
 * the disk holds afterwards: contents, modes, links, inodes and directory listings. Many tests
 * take a snapshot, run a writer that fails, is abandoned or is killed, and compare the listing
 * again, so a stray temporary shows as a difference. Output goes through the two PCD writers or
 * through output_file directly, which is constructed, written to and then committed; dropping it
 * uncommitted must leave the old state. Resource limits, ignored signals and closed standard
 * streams are set in a child process whose exit status carries the verdict.
 */
#include "output/output_file.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "output/output_stage.hpp"
#include "support/child_process.hpp"
#include "support/for_each_temporary.hpp"
#include "support/pcd_array_writers.hpp"
#include "support/temp_dir.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::for_each_temporary;
using testing::read_text;
using testing::snapshot;
using testing::temp_dir;
using testing::wait_status_of_child;
using testing::write_text_file;

using writer = void (*)(const std::string&, const point_array&);

struct encoding {
    const char* name;
    writer write;
};
// The failure tests run each case through both writers, and the name goes into the trace to tell
// which one failed.
constexpr encoding encodings[] = {{"ascii", write_pcd_ascii}, {"binary", write_pcd_binary}};

const point_array two_points = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};

// The file write_pcd_binary makes of two_points, for comparison.
std::string expected_binary(const temp_dir& dir) {
    // The reference is made in the caller's own directory and removed again, so later snapshot
    // counts see only what the test itself created.
    write_pcd_binary(dir / "reference", two_points);
    std::string bytes = read_text(dir / "reference");
    fs::remove(dir / "reference");
    return bytes;
}

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type bits and keeps the permission, setuid, setgid and sticky bits. If lstat fails, the
// zeroed struct gives mode 0, which matches none of the modes expected here.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(output_file, replaces_an_existing_file_entirely_and_keeps_its_mode) {
    temp_dir dir;
    const std::string expected = expected_binary(dir);
    const std::string out = dir / "out.pcd";
    // The old content is 1 MiB, far longer than two points need, so overwriting without truncation
    // would leave a tail of x bytes and fail the comparison.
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
    // Each expected mode is 0666 with the mask's bits cleared: 022 gives 0644, 077 gives 0600 and
    // 0 leaves 0666.
    for (row r : {row{022, 0644}, row{077, 0600}, row{0, 0666}}) {
        SCOPED_TRACE(r.mask);
        // The mask is printed in decimal, so the files are out18.pcd, out63.pcd and out0.pcd.
        // Distinct names matter: a second write to the same name would be a replacement, which
        // keeps the old mode and ignores the mask.
        const std::string out = dir / ("out" + std::to_string(r.mask) + ".pcd");
        // The umask belongs to the whole process, so it is put back right after the write.
        const mode_t saved = ::umask(r.mask);
        write_pcd_ascii(out, two_points);
        ::umask(saved);
        EXPECT_EQ(mode_of(out), r.mode);
    }
}

// The temporary's name adds to the output's; it must stay within the 255 bytes of a name.
TEST(output_file, long_names_still_get_a_temporary) {
    temp_dir dir;
    // 250 letters and the extension make 254 bytes, so a temporary's name has room for just one
    // byte more than the output's.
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

    // Writing through link1 has to pass link2 and replace sub/target.pcd, while dangling has to
    // create a file that does not exist yet. The links themselves must survive, which the
    // read_symlink checks confirm.
    write_pcd_binary(dir / "link1", two_points);
    write_pcd_binary(dir / "dangling", two_points);

    EXPECT_EQ(fs::read_symlink(dir.path() / "link1"), "link2");
    EXPECT_EQ(fs::read_symlink(dir.path() / "link2"), "sub/target.pcd");
    EXPECT_EQ(fs::read_symlink(dir.path() / "dangling"), "sub/new.pcd");
    EXPECT_TRUE(read_text(dir / "sub/target.pcd") == expected);
    EXPECT_EQ(mode_of(dir / "sub/target.pcd"), 0600u);
    EXPECT_TRUE(read_text(dir / "sub/new.pcd") == expected);
    // The snapshot descends into folders and counts links: sub, its two files and the three links
    // make six.
    EXPECT_EQ(snapshot(dir.path()).size(), 6u) << "a temporary file was left behind";
}

// Runs `write` and expects an error naming `path` and `reason`.
void expect_failure(writer write, const std::string& path, const point_array& points,
                    const std::string& reason) {
    try {
        write(path, points);
        // Reached only when the write returns normally. The failure is not fatal, so the caller's
        // loop goes on to its remaining cases.
        ADD_FAILURE() << "no error for " << path;
    } catch (const error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        // The whole report must fit on one line, with both the path as given and the reason in it.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(output_file, failing_to_create_leaves_everything_as_it_was) {
    temp_dir dir;
    write_text_file(dir / "old.pcd", "old output");
    write_text_file(dir / "plain.txt", "not a directory");
    fs::create_directory(dir.path() / "sub");
    // The two links point at each other, so following them never arrives at a file.
    fs::create_symlink("loop2", dir.path() / "loop1");
    fs::create_symlink("loop1", dir.path() / "loop2");
    fs::create_symlink("missing/out.pcd", dir.path() / "into_missing");
    struct row {
        std::string path;
        const char* reason;
    };
    // In order: a missing parent, a link into a missing parent, a directory without and with a
    // trailing slash, a regular file used as a directory, and a link loop.
    const row rows[] = {
        {dir / "missing/out.pcd", "文件或目录不存在"},
        {dir / "into_missing", "文件或目录不存在"},
        {dir / "sub", "该路径是一个目录"},
        {dir / "sub/", "该路径是一个目录"},
        {dir / "plain.txt/out.pcd", "不是目录"},
        {dir / "loop1", "符号链接"},
    };
    // One snapshot serves all twelve attempts, six rows by two encodings, since none of them may
    // change anything.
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
    // The files are created before the folder loses its write bit; afterwards a user other than
    // root could not add them.
    write_text_file(dir / "locked/old.pcd", "old output");
    write_text_file(dir / "read_only.pcd", "old output");
    ::chmod((dir / "read_only.pcd").c_str(), 0444);
    ::chmod((dir / "locked").c_str(), 0555);
    const auto before = snapshot(dir.path());
    // The first two paths fail because of their folder. The third lies in a writable folder, where
    // a rename over it would succeed, so the refusal has to come from the file's own permission
    // bits.
    for (const std::string path :
         {dir / "locked/new.pcd", dir / "locked/old.pcd", dir / "read_only.pcd"})
        for (const encoding& e : encodings) {
            SCOPED_TRACE(path + " " + e.name);
            expect_failure(e.write, path, two_points, "权限不足");
            EXPECT_EQ(snapshot(dir.path()), before);
        }
}

// A file size limit makes the writes fail part way, as a full disk would. It runs in a child so
// the limit and the ignored signal do not reach the other tests.
TEST(output_file, running_out_of_space_keeps_the_old_output) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    const auto before = snapshot(dir.path());
    // As text, a point takes at least 27 bytes, as in "0.000000 1.000000 2.000000" plus a newline,
    // so the file would need over 10 MB against a limit of 1 MiB.
    point_array big(400'000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = {0.5 * static_cast<double>(i), 1.0, 2.0};
    for (const encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const int status = wait_status_of_child([&] {
            // By default SIGXFSZ ends the process. Once it is ignored, the write call that crosses
            // the limit fails with an error the writer can report.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                e.write(out, big);
            } catch (const error& failure) {
                // By the time the handler runs, unwinding has destroyed the writer's locals, so
                // its clean-up is done before _exit, which runs no destructors of its own. The
                // parent can then check the folder.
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

// A large output replacing a file has its data written out to the disk behind the writer, on a
// thread that uses the file's descriptor until the file is committed or abandoned.
TEST(output_file, large_replacements_arrive_whole_and_abandoned_ones_leave_nothing) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    std::string piece(std::size_t{1} << 20, '\0');
    std::string expected;
    {
        output_file file(out);
        for (int i = 0; i < 20; ++i) {
            // Marks one byte in every 4096 with the piece's own letter, 'a' for the first and 't'
            // for the twentieth, so a lost, repeated or swapped piece changes the result.
            for (std::size_t j = 0; j < piece.size(); j += 4096)
                piece[j] = static_cast<char>('a' + i % 26);
            file.write(piece);
            expected += piece;
        }
        file.commit();
    }
    EXPECT_EQ(read_text(out), expected);

    const auto before = snapshot(dir.path());
    {
        // Here 18 MiB are written and the object is destroyed without a commit, so the file from
        // the first half must still be there unchanged.
        output_file file(out);
        for (int i = 0; i < 18; ++i)
            file.write(piece);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(read_text(out), expected);
}

// A pipe cannot be replaced by a regular file without breaking whoever reads it.
TEST(output_file, writes_into_an_existing_pipe) {
    temp_dir dir;
    const std::string expected = expected_binary(dir);
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe for reading normally blocks until a writer opens it, and the reverse, so the
    // two sides need separate threads.
    std::thread reader([&] { received = read_text(pipe); });
    write_pcd_binary(pipe, two_points);
    // The join must come before received is looked at, because the reader thread assigns it.
    reader.join();
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

void write_whole(const std::string& path, const std::string& bytes) {
    output_file file(path);
    file.write(bytes);
    file.commit();
}

bool unnamed_temporaries_work_in(const temp_dir& dir) {
    // O_TMPFILE opens a file with no name in the folder and fails where that is not supported. It
    // is tried in the test's own folder because support depends on the file system.
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Owner and group are only checked as root, who may give a file to uid and gid 12345.
TEST(output_file, either_temporary_replaces_and_keeps_mode_owner_and_group) {
    temp_dir dir;
    const bool root = ::geteuid() == 0;
    int round = 0;
    for_each_temporary([&](bool unnamed) {
        const std::string out = dir / ("out" + std::to_string(++round) + ".pcd");
        write_text_file(out, "old output");
        // Mode 0604 is one that the common umask 022 would not produce, as that gives 0644, so
        // finding it later shows the old file's mode was carried over.
        ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
        if (root) {
            ASSERT_EQ(::chown(out.c_str(), 12345, 12345), 0);
        }
        const auto before = snapshot(dir.path());
        {
            output_file file(out);
            file.write(std::string(100'000, 'n'));
            // Until the commit the target is untouched; only a named temporary shows.
            EXPECT_EQ(read_text(out), "old output");
            // Is 1 when a temporary has a visible name: either a named one was asked for, or the
            // file system cannot make unnamed ones. Otherwise it is 0.
            const std::size_t extra = !unnamed || !unnamed_temporaries_work_in(dir);
            EXPECT_EQ(snapshot(dir.path()).size(), before.size() + extra);
            file.commit();
        }
        EXPECT_EQ(read_text(out), std::string(100'000, 'n'));
        EXPECT_EQ(mode_of(out), 0604u);
        struct stat status {};
        ASSERT_EQ(::stat(out.c_str(), &status), 0);
        if (root) {
            EXPECT_EQ(status.st_uid, 12345u);
            EXPECT_EQ(status.st_gid, 12345u);
        } else {
            EXPECT_EQ(status.st_uid, ::geteuid());
        }
        EXPECT_EQ(snapshot(dir.path()).size(), before.size()) << "a temporary was left behind";
    });
}

TEST(output_file, either_temporary_follows_the_umask_and_discards_unfinished_data) {
    temp_dir dir;
    int round = 0;
    for_each_temporary([&](bool) {
        const std::string fresh = dir / ("fresh" + std::to_string(++round) + ".pcd");
        // Clearing the bits of 027 from 0666 leaves 0640.
        const mode_t saved = ::umask(027);
        {
            output_file file(fresh);
            file.write(std::string("data"));
            file.commit();
        }
        ::umask(saved);
        EXPECT_EQ(mode_of(fresh), 0640u);

        // Two outputs are then abandoned, one over an existing file and one under a new name;
        // neither may alter the folder.
        const auto before = snapshot(dir.path());
        {
            output_file unfinished(fresh);
            unfinished.write(std::string(5000, 'u'));
        }
        {
            output_file unfinished(dir / "never.pcd");
            unfinished.write(std::string(5000, 'u'));
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    });
}

// A run killed outright (SIGKILL, the OOM killer, a power cut) runs no clean-up at all: with an
// unnamed temporary nothing of it remains.
TEST(output_file, a_killed_writer_leaves_nothing_behind) {
    temp_dir dir;
    if (!unnamed_temporaries_work_in(dir))
        GTEST_SKIP() << "this file system has no unnamed temporaries";
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output");
    const auto before = snapshot(dir.path());
    // SIGKILL cannot be caught, so the output_file destructor never runs in the child and only the
    // kernel closes its descriptors.
    const int status = wait_status_of_child([&] {
        output_file file(out);
        file.write(std::string(1 << 20, 'k'));
        ::kill(::getpid(), SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The writer publishes each stage for the program's signal handler; the commit hands over the
// moment the data is in place.
TEST(output_file, publishes_its_stage) {
    temp_dir dir;
    for_each_temporary([&](bool) {
        {
            output_file file(dir / "out.pcd");
            EXPECT_EQ(current_output_stage(), output_stage::writing);
            file.commit();
            EXPECT_EQ(current_output_stage(), output_stage::committed);
        }
        // Destroying a committed file must not reset the stage, whereas destroying an uncommitted
        // one sets it to none.
        EXPECT_EQ(current_output_stage(), output_stage::committed);
        { output_file abandoned(dir / "out.pcd"); }
        EXPECT_EQ(current_output_stage(), output_stage::none);
        // A constructor that throws gets no destructor call, so it must itself leave the stage at
        // none.
        EXPECT_THROW(output_file(dir / "missing/out.pcd"), error);
        EXPECT_EQ(current_output_stage(), output_stage::none);
    });
}

// The data goes where a plain open for writing would send it, without a temporary, for anything
// that is not a regular file or that is reached through an open descriptor.
TEST(output_file, writes_in_place_through_descriptors_pipes_sockets_and_devices) {
    temp_dir dir;
    const std::string data(200'000, 'p'); // more than a pipe holds
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    int socket_ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_ends), 0);
    fs::create_symlink("/dev/fd/" + std::to_string(pipe_ends[1]), dir.path() / "to_pipe");
    struct row {
        std::string path;
        int read_end;
    };
    const row rows[] = {
        {"/dev/fd/" + std::to_string(pipe_ends[1]), pipe_ends[0]},
        {"/proc/self/fd/" + std::to_string(pipe_ends[1]), pipe_ends[0]},
        {dir / "to_pipe", pipe_ends[0]},
        {"/dev/fd/" + std::to_string(socket_ends[1]), socket_ends[0]},
    };
    const auto before = snapshot(dir.path());
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        std::string received;
        std::thread reader([&] {
            char buffer[65536];
            // Counts bytes and does not wait for end of file, because this process keeps the write
            // ends open for later rows and the end would never come.
            while (received.size() < data.size()) {
                const ssize_t got = ::read(r.read_end, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                received.append(buffer, static_cast<std::size_t>(got));
            }
        });
        try {
            write_whole(r.path, data);
        } catch (const error& e) {
            // After an error the write ends are shut, so the reader sees end of file and the join
            // below can return.
            ADD_FAILURE() << e.what();
            ::shutdown(socket_ends[1], SHUT_WR);
            ::close(pipe_ends[1]);
        }
        reader.join();
        EXPECT_TRUE(received == data) << received.size();
    }
    write_whole("/dev/null", data);
    EXPECT_EQ(snapshot(dir.path()), before);
    for (const int fd : {pipe_ends[0], pipe_ends[1], socket_ends[0], socket_ends[1]})
        ::close(fd);
}

// /dev/fd/N of a regular file is that open file, as for a plain open: truncated and written,
// not replaced by another file.
TEST(output_file, a_descriptor_of_a_regular_file_is_written_in_place) {
    temp_dir dir;
    const std::string out = dir / "out.pcd";
    write_text_file(out, "old output, longer than the new");
    // Holding this descriptor open also keeps the old inode from being freed and its number
    // reused, so equal inode numbers below do prove that the file was not replaced.
    const int fd = ::open(out.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    write_whole("/dev/fd/" + std::to_string(fd), "new");
    struct stat by_path {};
    struct stat by_descriptor {};
    ASSERT_EQ(::stat(out.c_str(), &by_path), 0);
    ASSERT_EQ(::fstat(fd, &by_descriptor), 0);
    EXPECT_EQ(by_path.st_ino, by_descriptor.st_ino);
    EXPECT_EQ(read_text(out), "new");
    ::close(fd);
}

TEST(output_file, a_closed_descriptor_is_reported_as_such) {
    // Opening and closing a descriptor yields a number that no longer refers to an open file. Both
    // spellings of its path must give the specific reason.
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const std::string& path :
         {"/dev/fd/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)})
        expect_failure(write_pcd_ascii, path, two_points, "文件描述符未打开");
}

// With standard output closed, the output's descriptor must not become number 1, where the
// reports are printed.
TEST(output_file, keeps_clear_of_closed_standard_streams) {
    temp_dir dir;
    const int status = wait_status_of_child([&] {
        ::close(0);
        ::close(1);
        output_file file(dir / "out.pcd");
        // F_GETFD fails on a number that is not open. The check runs before the commit, while the
        // output is still open; a plain open would have taken the lowest free number, 0.
        const bool clear = ::fcntl(0, F_GETFD) < 0 && ::fcntl(1, F_GETFD) < 0;
        file.commit();
        ::_exit(clear ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace cloudthin
