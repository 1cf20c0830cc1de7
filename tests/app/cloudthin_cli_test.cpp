#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "app/help_text.hpp"

namespace cloudthin {
namespace {

struct process_result {
    int status;
    std::string out;
    std::string err;
};

std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The built program run through the shell with arguments that need no quoting.
process_result run_cloudthin(const std::string& arguments) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "cloudthin_cli";
    std::filesystem::create_directories(dir);
    const std::string command = std::string("'") + CLOUDTHIN_BINARY + "' " + arguments + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    return {WEXITSTATUS(status), read_text(dir / "out"), read_text(dir / "err")};
}

TEST(cloudthin_cli, help_goes_to_stdout_with_status_0) {
    const process_result result = run_cloudthin("in.las --he");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, format_help("cloudthin"));
    EXPECT_EQ(result.err, "");
}

TEST(cloudthin_cli, usage_error_goes_to_stderr_with_status_2) {
    const process_result result = run_cloudthin("--sample-mode Voxel in.las out.pcd");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, format_usage("cloudthin") +
                              "cloudthin: 错误: 参数 --sample-mode: 无效的选择: 'Voxel'"
                              "（可选值: 'uniform', 'random', 'voxel'）\n");
}

} // namespace
} // namespace cloudthin
