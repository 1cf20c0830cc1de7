/*
 * Compares runs whose thinning options remove nothing with one plain run over the same 1000
 * points. Each set of options is run twice, first into a file and then into /dev/stdout, because
 * the reports move to standard error in the second case. The points written must equal the plain
 * run's output both times. A last run that does thin shows that the warning is not given for
 * thinning as such.
 */
#include <gtest/gtest.h>

#include "support/run_binary.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run_cloudthin;
using testing::temp_dir;

const fs::path test_data = CLOUDTHIN_TEST_DATA;

// Options that leave the cloud whole get one warning line on standard error, naming the input;
// standard output, the file and the status are those of a run that thins nothing.
TEST(run_warnings, tells_when_thinning_keeps_every_point) {
    const temp_dir dir;
    fs::copy_file(test_data / "thousand.las", dir / "in.las");
    const auto plain = run_cloudthin({"in.las", "plain.pcd", "--format", "ascii"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.err, "");
    const std::string whole = read_text(dir / "plain.pcd");

    struct row {
        std::vector<std::string> options;
        std::string report;
        std::string warning;
    };
    // The first two rows give one option without its partner, so thinning is never switched on and
    // the report says so. In the other three it is switched on and reports 1000 points kept: a
    // voxel size below 0, an interval of 1, and a random sample of 5000 from 1000 points.
    const row rows[] = {
        {{"--sample-mode", "voxel"},
         "未启用抽稀",
         "只给了 --sample-mode voxel, 缺少 --sample-param, 未启用抽稀"},
        {{"--sample-param", "0.5"},
         "未启用抽稀",
         "只给了 --sample-param 0.5, 缺少 --sample-mode, 未启用抽稀"},
        {{"--sample-mode", "voxel", "--sample-param", "-5"},
         "抽稀模式: voxel, 参数: -5.0, 抽稀后点数: 1000",
         "voxel 模式的参数 -5.0 不大于 0, 抽稀不起作用, 输出保留全部 1000 个点"},
        {{"--sample-mode", "uniform", "--sample-param", "1"},
         "抽稀模式: uniform, 参数: 1.0, 抽稀后点数: 1000",
         "uniform 模式的参数 1.0 取整为间隔 1, 间隔不大于 1, 抽稀不起作用, 输出保留全部 1000 个点"},
        {{"--sample-mode", "random", "--sample-param", "5000"},
         "抽稀模式: random, 参数: 5000.0, 抽稀后点数: 1000",
         "random 模式的数量 5000.0 不小于点数 1000, 抽稀不起作用, 输出保留全部 1000 个点"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.warning);
        // The output must stay at index 1, since the second run of each row replaces that element.
        std::vector<std::string> args = {"./in.las", "out.pcd", "--format", "ascii"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const auto result = run_cloudthin(args, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "读取: in.las\n原始点数: 1000\n" + r.report +
                                  "\n写入: out.pcd (format=ascii)\n完成\n");
        EXPECT_EQ(result.err, "警告：in.las: " + r.warning + "\n");
        EXPECT_EQ(read_text(dir / "out.pcd"), whole);

        // With the PCD on standard output the reports share standard error with the warning,
        // which follows the thinning line.
        args[1] = "/dev/stdout";
        // Standard output must now hold the PCD alone, byte for byte the plain file; a single
        // report line among the data would spoil it.
        const auto piped = run_cloudthin(args, dir.path());
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.out, whole);
        EXPECT_EQ(piped.err, "读取: in.las\n原始点数: 1000\n" + r.report + "\n警告：in.las: " +
                                 r.warning + "\n写入: /dev/stdout (format=ascii)\n完成\n");
    }

    // An interval of 2 is above the 1 that the warning names as having no effect, so points are
    // dropped and standard error stays empty.
    const auto thinned = run_cloudthin({"in.las", "out.pcd", "--format", "ascii", "--sample-mode",
                                        "uniform", "--sample-param", "2"},
                                       dir.path());
    EXPECT_EQ(thinned.status, 0);
    EXPECT_EQ(thinned.err, "");
}

} // namespace
} // namespace cloudthin
