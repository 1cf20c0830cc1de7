/*
 * Runs normalize_path over a table of path pairs and compares text alone; no file or directory is
 * created.
 */
#include "app/normalize_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cloudthin {
namespace {

TEST(normalize_path, keeps_root_and_drops_empty_and_dot_components) {
    struct row {
        std::string path;
        std::string normalized;
    };
    // Exactly two leading slashes survive, while three or more shrink to one. ".." stays in place,
    // since with "a" a symbolic link "a/../b" need not mean "b".
    const row rows[] = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"./.", "."},
        {"./data//tile.las", "data/tile.las"},
        {"out/", "out"},
        {"a/../b", "a/../b"},
        {"../x", "../x"},
        {"./..", ".."},
        {".../.x/.", ".../.x"},
        {"a/./././b//", "a/b"},
        {"/", "/"},
        {"/./", "/"},
        {"//", "//"},
        {"//.", "//"},
        {"//a//b/", "//a/b"},
        {"///", "/"},
        {"///a", "/a"},
        {"////a/./b", "/a/b"},
        {"/..", "/.."},
        {"a//", "a"},
        {"点云/./文件.las", "点云/文件.las"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(normalize_path(r.path), r.normalized);
    }
}

} // namespace
} // namespace cloudthin
