#include "thinning/voxel/spill_file.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::snapshot;
using testing::temp_dir;
using testing::wait_status_of_child;
using testing::write_text_file;

constexpr spill_file::temporary_kind kinds[] = {spill_file::temporary_kind::unnamed_where_supported,
                                                spill_file::temporary_kind::named};

std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::vector<char> pattern(std::size_t size, std::size_t seed) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7) % 251);
    return bytes;
}

// Expects `body` to throw error with a one-line message holding each of `parts`.
template <typename Body> void expect_error(Body body, const std::vector<std::string>& parts) {
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const error& e) {
        const std::string message = e.what();
        for (const std::string& part : parts)
            EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(spill_file, pieces_read_back_at_any_offset_and_nothing_has_a_name) {
    temp_dir dir;
    const std::size_t descriptors = open_descriptors();
    // The last piece is larger than a page cache read-ahead window and not a multiple of pages.
    const std::vector<std::vector<char>> pieces = {pattern(1, 1), pattern(0, 2), pattern(4095, 3),
                                                   pattern(3 << 20 | 17, 4)};
    std::vector<char> all;
    for (const auto& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    for (const spill_file::temporary_kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        {
            spill_file file(dir.path().string(), kind);
            for (const auto& piece : pieces)
                file.append(piece.data(), piece.size());
            EXPECT_EQ(file.size(), all.size());
            EXPECT_TRUE(snapshot(dir.path()).empty()) << "the spill has a name";

            struct range {
                std::size_t offset;
                std::size_t size;
            };
            for (const range r : {range{0, all.size()}, range{0, 1}, range{1, 4095},
                                  range{4000, 300}, range{all.size() - 5, 5}, range{7, 0}}) {
                SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.size));
                std::vector<char> back(r.size, '\0');
                file.read(r.offset, back.data(), back.size());
                EXPECT_TRUE(std::equal(back.begin(), back.end(),
                                       all.begin() + static_cast<std::ptrdiff_t>(r.offset)));
            }
        }
        EXPECT_TRUE(snapshot(dir.path()).empty());
        EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor was left open";
    }
}

TEST(spill_file, cleared_and_moved_files_are_used_again) {
    temp_dir dir;
    const std::size_t descriptors = open_descriptors();
    {
        spill_file file(dir.path().string());
        const std::vector<char> first = pattern(1 << 20, 1);
        file.append(first.data(), first.size());
        file.clear();
        EXPECT_EQ(file.size(), 0u);
        char byte = 0;
        expect_error([&] { file.read(0, &byte, 1); },
                     {"无法读取 " + dir.path().string() + " 中的临时文件: ", "截断"});

        const std::vector<char> second = pattern(1000, 2);
        file.append(second.data(), second.size());
        // The second contents start at offset 0, and nothing of the first is left past them.
        std::vector<char> back(second.size());
        file.read(0, back.data(), back.size());
        EXPECT_EQ(back, second);
        expect_error([&] { file.read(second.size(), &byte, 1); }, {"截断"});

        // Moving over another open spill closes that one.
        spill_file other(dir.path().string());
        other = std::move(file);
        EXPECT_EQ(other.size(), second.size());
        other.read(0, back.data(), back.size());
        EXPECT_EQ(back, second);
        spill_file moved(std::move(other));
        moved.read(0, back.data(), back.size());
        EXPECT_EQ(back, second);
    }
    EXPECT_TRUE(snapshot(dir.path()).empty());
    EXPECT_EQ(open_descriptors(), descriptors) << "a descriptor was left open";
}

// Bytes read once may be forgotten: their whole pages go (reading as zeros where the file system
// gives them back, as every one this runs on does), the rest of the page holding the end and
// everything after it stay as written.
TEST(spill_file, forgets_only_the_whole_pages_before_a_point) {
    temp_dir dir;
    for (const spill_file::temporary_kind kind : kinds) {
        spill_file file(dir.path().string(), kind);
        const std::vector<char> bytes = pattern(5 * 4096 + 123, 3);
        file.append(bytes.data(), bytes.size());
        std::vector<char> back(bytes.size());
        file.forget_before(4095); // less than a page: nothing goes
        file.read(0, back.data(), back.size());
        EXPECT_EQ(back, bytes);
        file.forget_before(2 * 4096 + 100);
        file.read(0, back.data(), back.size());
        EXPECT_TRUE(
            std::all_of(back.begin(), back.begin() + 2 * 4096, [](char c) { return c == 0; }));
        EXPECT_TRUE(std::equal(back.begin() + 2 * 4096, back.end(), bytes.begin() + 2 * 4096));
    }
    EXPECT_TRUE(snapshot(dir.path()).empty());
}

TEST(spill_file, creation_failures_name_the_folder_and_the_reason) {
    temp_dir dir;
    write_text_file(dir / "plain.txt", "not a folder");
    const auto before = snapshot(dir.path());
    struct row {
        std::string folder;
        const char* reason;
    };
    const row rows[] = {
        {dir / "missing", "文件或目录不存在"},
        {dir / "plain.txt", "不是目录"},
        {dir / "plain.txt/sub", "不是目录"},
    };
    for (const row& r : rows)
        for (const spill_file::temporary_kind kind : kinds) {
            SCOPED_TRACE(r.folder + " " + std::to_string(static_cast<int>(kind)));
            expect_error([&] { spill_file file(r.folder, kind); },
                         {"无法在 " + r.folder + " 中创建临时文件: ", r.reason});
            EXPECT_EQ(snapshot(dir.path()), before);
        }
}

// The program ignores SIGXFSZ, so a write past the file size limit fails with EFBIG. The limit
// and the ignored signal stay in a child.
TEST(spill_file, a_write_past_the_file_size_limit_names_the_reason) {
    temp_dir dir;
    const std::string folder = dir.path().string();
    for (const spill_file::temporary_kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const int status = wait_status_of_child([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1 << 16, 1 << 16};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(4);
            spill_file file(folder, kind);
            const std::vector<char> piece = pattern(40'000, 1);
            file.append(piece.data(), piece.size());
            try {
                // Crosses the limit part way: the first part is written, the rest fails.
                file.append(piece.data(), piece.size());
            } catch (const error& failure) {
                const std::string message = failure.what();
                const bool named = message.find("无法写入 " + folder + " 中的临时文件: ") == 0;
                const bool reason = message.find("文件超出允许的大小") != std::string::npos;
                ::_exit(named && reason ? 0 : 2);
            }
            ::_exit(1);
        });
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: wrong message, 4: no limit";
        EXPECT_TRUE(snapshot(dir.path()).empty());
    }
}

// A standard stream closed at the start must stay closed: a spill in its place would collect
// the reports printed there.
TEST(spill_file, keeps_off_closed_standard_streams) {
    temp_dir dir;
    for (const spill_file::temporary_kind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const int status = wait_status_of_child([&] {
            ::close(0);
            spill_file file(dir.path().string(), kind);
            ::_exit(::fcntl(0, F_GETFD) == -1 && errno == EBADF ? 0 : 1);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

} // namespace
} // namespace cloudthin
