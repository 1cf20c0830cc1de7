#include <gtest/gtest.h>

#include "app/help_text.hpp"
#include "support/run_binary.hpp"

namespace cloudthin {
namespace {

using testing::run_cloudthin;

TEST(cloudthin_cli, help_goes_to_stdout_with_status_0) {
    const auto result = run_cloudthin({"in.las", "--he"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, format_help("cloudthin"));
    EXPECT_EQ(result.err, "");
}

TEST(cloudthin_cli, usage_error_goes_to_stderr_with_status_2) {
    const auto result = run_cloudthin({"--sample-mode", "Voxel", "in.las", "out.pcd"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, format_usage("cloudthin") +
                              "cloudthin: 错误: 参数 --sample-mode: 无效的选择: 'Voxel'"
                              "（可选值: 'uniform', 'random', 'voxel'）\n");
}

} // namespace
} // namespace cloudthin
