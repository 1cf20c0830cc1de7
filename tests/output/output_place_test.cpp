/*
 * Compares the folder spill_folder_for returns with a table of output paths. The result is the
 * parent of the file that would be replaced, after following links in the last component, or the
 * current folder for devices and pipes. Links lead from one temporary directory into another, so
 * an answer that ignored them would differ.
 */
#include "output/output_place.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::temp_dir;
using testing::write_text_file;

TEST(output_place, the_spill_folder_is_where_the_output_is_replaced) {
    temp_dir dir;
    temp_dir elsewhere;
    const std::string here = dir.path().string();
    const std::string there = elsewhere.path().string();
    fs::create_directory(elsewhere.path() / "real");
    fs::create_symlink(elsewhere.path() / "real", dir.path() / "folder_link");
    write_text_file(elsewhere / "target.pcd", "old");
    fs::create_symlink(elsewhere.path() / "target.pcd", dir.path() / "file_link.pcd");
    fs::create_symlink(elsewhere.path() / "new.pcd", dir.path() / "dangling.pcd");
    fs::create_symlink("file_link.pcd", dir.path() / "chain.pcd");
    // The folder sub is never created, so the answer cannot depend on its existence.
    fs::create_symlink("sub/x.pcd", dir.path() / "relative.pcd");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct row {
        std::string output;
        std::string folder;
    };
    // A bare name gives "." and a file directly under the root gives "/", so the folder is never
    // an empty string.
    const row rows[] = {
        {"a/b.pcd", "a"},
        {"b.pcd", "."},
        {"/x.pcd", "/"},
        {"/dev/null", "."},
        {"/dev/stdout", "."},
        {here + "/fifo", "."},
        {here + "/out.pcd", here},
        // A link on the way is the kernel's business; only the last component is followed.
        {here + "/folder_link/out.pcd", here + "/folder_link"},
        {here + "/file_link.pcd", there},
        {here + "/dangling.pcd", there},
        {here + "/chain.pcd", there},
        {here + "/relative.pcd", here + "/sub"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.output);
        EXPECT_EQ(spill_folder_for(r.output), r.folder);
    }
}

} // namespace
} // namespace cloudthin
