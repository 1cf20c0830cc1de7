#include <gtest/gtest.h>

#include <string>

#include "app/help_text.hpp"

namespace cloudthin {
namespace {

TEST(help_text, is_the_agreed_screen) {
    EXPECT_EQ(format_help("cloudthin"),
              "用法: cloudthin [-h] [--sample-mode {uniform,random,voxel}]\n"
              "                 [--sample-param SAMPLE_PARAM] [--format {ascii,binary}]\n"
              "                 input output\n"
              "\n"
              "将 LAS/LAZ 点云转换为 PCD 格式，并支持抽稀。\n"
              "\n"
              "位置参数:\n"
              "  input                 输入 LAS/LAZ 文件路径\n"
              "  output                输出 PCD 文件路径\n"
              "\n"
              "选项:\n"
              "  -h, --help            显示此帮助信息并退出\n"
              "  --sample-mode {uniform,random,voxel}\n"
              "                        抽稀模式: uniform(均匀), random(随机), voxel(体素)\n"
              "  --sample-param SAMPLE_PARAM\n"
              "                        抽稀参数: uniform->间隔(整数), "
              "random->比例(0~1)或数量(>1整数), voxel->体素大小\n"
              "  --format {ascii,binary}\n"
              "                        PCD 数据格式，默认 binary\n");
}

// The synopsis wraps around the invocation name: widths count code points, and a name past 51
// of them stands on a line of its own.
TEST(help_text, wraps_the_synopsis_around_the_invocation_name) {
    struct row {
        std::string name;
        std::string usage;
    };
    const std::string name51(51, 'x');
    const std::string name52(52, 'x');
    const std::string indent51(59, ' ');
    const row rows[] = {
        {"ct", "用法: ct [-h] [--sample-mode {uniform,random,voxel}]\n"
               "          [--sample-param SAMPLE_PARAM] [--format {ascii,binary}]\n"
               "          input output\n"},
        {"点云抽稀工具", "用法: 点云抽稀工具 [-h] [--sample-mode {uniform,random,voxel}]\n"
                         "              [--sample-param SAMPLE_PARAM] [--format {ascii,binary}]\n"
                         "              input output\n"},
        {name51, "用法: " + name51 + " [-h]\n" + indent51 +
                     "[--sample-mode {uniform,random,voxel}]\n" + indent51 +
                     "[--sample-param SAMPLE_PARAM]\n" + indent51 + "[--format {ascii,binary}]\n" +
                     indent51 + "input output\n"},
        {name52, "用法: " + name52 +
                     "\n"
                     "       [-h] [--sample-mode {uniform,random,voxel}]\n"
                     "       [--sample-param SAMPLE_PARAM] [--format {ascii,binary}]\n"
                     "       input output\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(format_usage(r.name), r.usage);
        EXPECT_TRUE(format_help(r.name).starts_with(r.usage + "\n将 LAS/LAZ"));
    }
}

} // namespace
} // namespace cloudthin
