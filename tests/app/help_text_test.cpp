#include "app/help_text.hpp"

#include <gtest/gtest.h>

#include "app/display_width.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace cloudthin {
namespace {

// Without a terminal the texts wrap to 80 columns.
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
              "                        抽稀参数: uniform->间隔(整数),\n"
              "                        random->比例(0~1)或数量(>1整数), voxel->体素大小\n"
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

// Each help text wraps at its spaces under the text column; only the options' texts are long
// enough to wrap above 44 columns, and below that the description too.
TEST(help_text, wraps_the_texts_to_the_width) {
    struct row {
        std::size_t width;
        std::string description;
        std::string options;
    };
    const std::string indent(24, ' ');
    const row rows[] = {
        {200, "将 LAS/LAZ 点云转换为 PCD 格式，并支持抽稀。\n",
         "  --sample-mode {uniform,random,voxel}\n" + indent +
             "抽稀模式: uniform(均匀), random(随机), voxel(体素)\n"
             "  --sample-param SAMPLE_PARAM\n" +
             indent +
             "抽稀参数: uniform->间隔(整数), random->比例(0~1)或数量(>1整数), voxel->体素大小\n"
             "  --format {ascii,binary}\n" +
             indent + "PCD 数据格式，默认 binary\n"},
        {60, "将 LAS/LAZ 点云转换为 PCD 格式，并支持抽稀。\n",
         "  --sample-mode {uniform,random,voxel}\n" + indent + "抽稀模式: uniform(均匀),\n" +
             indent +
             "random(随机), voxel(体素)\n"
             "  --sample-param SAMPLE_PARAM\n" +
             indent + "抽稀参数: uniform->间隔(整数),\n" + indent +
             "random->比例(0~1)或数量(>1整数),\n" + indent +
             "voxel->体素大小\n"
             "  --format {ascii,binary}\n" +
             indent + "PCD 数据格式，默认 binary\n"},
        // Narrower than the text column and 20 more, the texts wrap as if it were that wide; a
        // word wider than that stands alone.
        {30, "将 LAS/LAZ 点云转换为 PCD\n格式，并支持抽稀。\n",
         "  --sample-mode {uniform,random,voxel}\n" + indent + "抽稀模式:\n" + indent +
             "uniform(均匀),\n" + indent + "random(随机),\n" + indent +
             "voxel(体素)\n"
             "  --sample-param SAMPLE_PARAM\n" +
             indent + "抽稀参数:\n" + indent + "uniform->间隔(整数),\n" + indent +
             "random->比例(0~1)或数量(>1整数),\n" + indent +
             "voxel->体素大小\n"
             "  --format {ascii,binary}\n" +
             indent + "PCD 数据格式，默认\n" + indent + "binary\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.width);
        const std::string help = format_help("ct", r.width);
        const std::string usage = format_usage("ct");
        ASSERT_TRUE(help.starts_with(usage + "\n" + r.description + "\n位置参数:\n")) << help;
        EXPECT_TRUE(help.ends_with(r.options)) << help;
    }

    // At every width the text column leaves room for, only a line of one word (an option's
    // name, or a text's word too wide for the rest) passes the width, and joining the wrapped
    // lines again gives the unwrapped screen word for word.
    const auto joined = [](std::string_view help) {
        const std::string continuation = "\n" + std::string(24, ' ');
        std::string text;
        std::size_t from = 0;
        for (std::size_t at; (at = help.find(continuation, from)) != std::string_view::npos;) {
            text.append(help.substr(from, at - from)).append(" ");
            from = at + continuation.size();
        }
        return text.append(help.substr(from));
    };
    const std::string whole = joined(format_help("ct", 1000));
    for (std::size_t width = 44; width <= 130; ++width) {
        SCOPED_TRACE(width);
        const std::string help = format_help("ct", width);
        std::string_view body = help;
        body.remove_prefix(format_usage("ct").size());
        for (std::size_t start = 0; start < body.size();) {
            const std::size_t end = body.find('\n', start);
            const std::string_view line = body.substr(start, end - start);
            if (display_width(line) > width) {
                EXPECT_EQ(line.find(' ', line.find_first_not_of(' ')), std::string_view::npos)
                    << line;
            }
            start = end + 1;
        }
        EXPECT_EQ(joined(help), whole);
    }
}

// Terminal columns: two for Chinese characters and full-width punctuation, none for combining
// marks, one for the rest and for each damaged byte.
TEST(help_text, counts_display_columns) {
    struct row {
        std::string_view text;
        std::size_t width;
    };
    const row rows[] = {
        {"", 0},
        {"voxel", 5},
        {"抽稀参数:", 9},
        {"格式，并支持抽稀。", 18},
        {"（可选值）", 10},
        {"e\xCC\x81", 1},        // e and a combining acute accent
        {"\xFF\xFE", 2},         // not UTF-8
        {"\xF0\xA0\x80\x80", 2}, // U+20000, beyond the basic plane
        {"\xEF\xBD\xA1", 1},     // U+FF61, a half-width form
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(display_width(r.text), r.width);
    }
}

} // namespace
} // namespace cloudthin
