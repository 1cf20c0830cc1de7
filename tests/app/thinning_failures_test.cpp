#include <gtest/gtest.h>

#include "support/run_binary.hpp"

#include <filesystem>
#include <string>
#include <vector>

// A thinning parameter or a point the thinning cannot use ends the run in one line that names the
// input, so that a batch log says which file's run failed; nothing is written.
namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::run_cloudthin;
using testing::temp_dir;

const fs::path test_data = CLOUDTHIN_TEST_DATA;

TEST(thinning_failures, name_the_input) {
    const temp_dir dir;
    fs::copy_file(test_data / "thousand.las", dir / "in.las");
    struct row {
        std::vector<std::string> options;
        std::string message;
    };
    const row rows[] = {
        {{"--sample-mode", "uniform", "--sample-param=inf"},
         "uniform 模式的抽稀参数必须是有限数, 实际为 inf"},
        {{"--sample-mode", "random", "--sample-param=nan"},
         "random 模式的抽稀参数必须是有限数, 实际为 nan"},
        {{"--sample-mode", "voxel", "--sample-param=nan"}, "voxel 模式的体素大小不能是 nan"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        std::vector<std::string> args = {"in.las", "out.pcd"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const auto result = run_cloudthin(args, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "错误：in.las: " + r.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.pcd"));
    }
}

} // namespace
} // namespace cloudthin
