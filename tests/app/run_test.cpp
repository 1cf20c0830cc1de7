/*
 * Runs the cloudthin command line in temporary folders and compares exit status, both output
 * streams and the files left behind with exact expectations. Successful runs are checked down to
 * the PCD bytes, with pcd_header supplying the text part. Failing runs must end with status 1 and
 * leave the input's bytes as they were. The rounding warning comes with status 0, so text on
 * standard error does not by itself mean failure.
 */
#include <gtest/gtest.h>

#include "support/run_binary.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_cloudthin;
using testing::temp_dir;

const fs::path test_data = CLOUDTHIN_TEST_DATA;

// The count goes in twice, as WIDTH and as POINTS, which agree because HEIGHT is 1. The text stops
// right after the DATA line, so its size is also the offset of the first data byte.
std::string pcd_header(std::size_t n, const char* data) {
    const std::string count = std::to_string(n);
    return "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\n"
           "TYPE F F F\nCOUNT 1 1 1\nWIDTH " +
           count +
           "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\n"
           "POINTS " +
           count + "\nDATA " + data + "\n";
}

TEST(run, converts_with_reports_and_exact_ascii_output) {
    const temp_dir dir;
    fs::copy_file(test_data / "one_point.las", dir / "in.las");
    const auto result = run_cloudthin({"./in.las", "out.pcd", "--format", "ascii"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "读取: in.las\n原始点数: 1\n未启用抽稀\n写入: out.pcd (format=ascii)\n完成\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_text(dir / "out.pcd"),
              pcd_header(1, "ascii") + "499761.560000 4002467.670000 135.910000\n");
}

TEST(run, laz_and_las_twins_give_identical_binary_output) {
    const temp_dir dir;
    const auto las =
        run_cloudthin({(test_data / "thousand.las").string(), (dir / "a.pcd").string()});
    const auto laz =
        run_cloudthin({(fs::path(CLOUDTHIN_TEST_DATA) / "../../data/sample.laz").string(),
                       (dir / "b.pcd").string()});
    ASSERT_EQ(las.status, 0) << las.err;
    ASSERT_EQ(laz.status, 0) << laz.err;
    const std::string a = read_text(dir / "a.pcd");
    // A point takes three 4-byte floats with no padding, so 1000 points add 12 000 bytes to the
    // header.
    EXPECT_EQ(a.size(), pcd_header(1000, "binary").size() + 12 * 1000);
    EXPECT_EQ(a.substr(0, pcd_header(1000, "binary").size()), pcd_header(1000, "binary"));
    EXPECT_EQ(a, read_text(dir / "b.pcd"));
}

// Failures that stop the run: status, what is printed where, and that no output appears.
TEST(run, failures_report_and_leave_no_output) {
    const temp_dir dir;
    fs::create_symlink("nowhere.las", dir / "dangling.las");
    fs::create_directory(dir / "sub");
    fs::copy_file(test_data / "one_point.las", dir / "in.las");
    struct row {
        std::vector<std::string> args;
        std::string out;
        std::string err_start;
    };
    // An empty out marks a run that must stop before its first progress line; the others get as
    // far as reading or writing. A bare 错误： is used where only the start of the message is fixed.
    const row rows[] = {
        {{"missing.las", "out.pcd"}, "", "错误：输入文件不存在: missing.las\n"},
        {{"./sub//missing.las", "out.pcd"}, "", "错误：输入文件不存在: sub/missing.las\n"},
        {{"dangling.las", "out.pcd"}, "", "错误：输入文件不存在: dangling.las\n"},
        {{"in.las/x", "out.pcd"}, "", "错误：输入文件不存在: in.las/x\n"},
        {{"", "out.pcd"}, "读取: .\n", "错误："},
        {{"sub", "out.pcd"}, "读取: sub\n", "错误："},
        {{"out.pcd", "in.las"}, "", "错误：输入文件不存在: out.pcd\n"},
        {{"in.las", "nodir/out.pcd"},
         "读取: in.las\n原始点数: 1\n未启用抽稀\n写入: nodir/out.pcd (format=binary)\n",
         "错误："},
        {{"in.las", "in.las"}, "", "错误："},
        {{"in.las", "./in.las"}, "", "错误："},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0] + " -> " + r.args[1]);
        const auto result = run_cloudthin(r.args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err.rfind(r.err_start, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // The rows share one folder, so an out.pcd left by one of them would also upset the row
        // that expects out.pcd to be missing as an input.
        EXPECT_FALSE(fs::exists(dir / "out.pcd"));
    }
    EXPECT_EQ(read_text(dir / "in.las"), read_text(test_data / "one_point.las"));
}

TEST(run, refuses_an_output_that_is_the_input_through_a_hard_link) {
    const temp_dir dir;
    fs::copy_file(test_data / "one_point.las", dir / "in.las");
    // Both names lead to the same inode while their paths differ, so comparing the path text could
    // not detect the clash.
    fs::create_hard_link(dir / "in.las", dir / "alias.pcd");
    const auto result = run_cloudthin({"in.las", "alias.pcd"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("alias.pcd"), std::string::npos) << result.err;
    EXPECT_EQ(read_text(dir / "in.las"), read_text(test_data / "one_point.las"));
}

} // namespace
} // namespace cloudthin

namespace cloudthin {
namespace {

// Binary data narrows to float32: at survey coordinates (y ≈ 4 002 467 here) that moves points by
// centimetres, which the run says once on standard error; small coordinates and ascii data stay
// silent.
TEST(run, warns_once_when_binary_rounding_moves_coordinates) {
    const temp_dir dir;
    const auto survey =
        run_cloudthin({(test_data / "thousand.las").string(), "out.pcd"}, dir.path());
    ASSERT_EQ(survey.status, 0) << survey.err;
    // A float32 has 24 significant bits. 4 002 467 lies between 2^21 and 2^22, where neighbouring
    // values are 0.25 apart, so rounding moves a coordinate by at most 0.125. Only the leading 0.1
    // is fixed here.
    EXPECT_TRUE(survey.err.starts_with(
        "警告：out.pcd: binary 数据以 32 位浮点数存储坐标, 舍入误差最大 0.1"))
        << survey.err;
    EXPECT_EQ(std::count(survey.err.begin(), survey.err.end(), '\n'), 1) << survey.err;
    EXPECT_NE(survey.err.find("4002"), std::string::npos) << survey.err;

    const auto ascii = run_cloudthin(
        {(test_data / "thousand.las").string(), "out.pcd", "--format", "ascii"}, dir.path());
    ASSERT_EQ(ascii.status, 0);
    EXPECT_EQ(ascii.err, "");

    // The same file scaled down to coordinates below a metre: float32 keeps them to well under
    // a millimetre.
    std::string bytes = read_text(test_data / "thousand.las");
    // In a LAS header the three scale factors are doubles from byte 131 and the three offsets
    // doubles from byte 155. The integer records stay as they are, so a stored 1 000 000 now reads
    // as 0.1. The header's bounds, from byte 179 on, keep their old values.
    for (int axis = 0; axis < 3; ++axis) {
        const double scale = 1e-7;
        const double offset = 0.0;
        std::memcpy(bytes.data() + 131 + 8 * axis, &scale, sizeof scale);
        std::memcpy(bytes.data() + 155 + 8 * axis, &offset, sizeof offset);
    }
    testing::write_text_file(dir / "small.las", bytes);
    const auto small = run_cloudthin({"small.las", "small.pcd"}, dir.path());
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(small.err, "");
}

} // namespace
} // namespace cloudthin
