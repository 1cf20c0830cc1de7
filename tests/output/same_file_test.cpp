/*
 * Checks the two questions same_file.hpp answers: whether a path reaches a file already known by
 * its stat result, and whether it reaches an open descriptor. Each test builds real files or a
 * pipe, then compares the answer for many spellings.
 */
#include "output/same_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::temp_dir;
using testing::write_text_file;

// Names are compared by the file they reach, never as text.
TEST(same_file, a_path_leads_to_a_file_through_any_name) {
    temp_dir dir;
    write_text_file(dir / "in.las", "input");
    // Holds the same content as in.las, so a comparison by content would wrongly match it.
    write_text_file(dir / "other.las", "input");
    fs::create_hard_link(dir / "in.las", dir / "hard.pcd");
    fs::create_symlink("in.las", dir / "soft.pcd");
    fs::create_directory(dir / "sub");
    struct stat input {};
    ASSERT_EQ(::stat((dir / "in.las").c_str(), &input), 0);
    struct row {
        std::string path;
        bool same;
    };
    const row rows[] = {
        {dir / "in.las", true},    {dir / "sub/../in.las", true}, {dir / "hard.pcd", true},
        {dir / "soft.pcd", true},  {dir / "other.las", false},    {dir / "missing.pcd", false},
        {dir / "in.las/x", false}, {dir / "sub", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(leads_to_file(r.path, input), r.same);
    }
}

TEST(same_file, tells_whether_a_path_leads_to_a_descriptor) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_TRUE(leads_to_descriptor("/dev/fd/" + std::to_string(ends[1]), ends[1]));
    // Both ends of a pipe share one inode, so the path of the read end also leads to the write
    // end.
    EXPECT_TRUE(leads_to_descriptor("/proc/self/fd/" + std::to_string(ends[0]), ends[1]));
    EXPECT_FALSE(leads_to_descriptor("/dev/null", ends[1]));
    EXPECT_FALSE(leads_to_descriptor("/nonexistent/out.pcd", ends[1]));
    // Keeps the number after the close, to ask about a descriptor that is no longer open.
    const int closed = ends[0];
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(leads_to_descriptor("/dev/null", closed)) << "a closed descriptor leads nowhere";
}

} // namespace
} // namespace cloudthin
