/*
 * Pins how parse_command_line turns an argument list into one of three outcomes: run_options,
 * help_screen or usage_error. Each test feeds a table of argument lists to the parser, takes the
 * expected alternative out of the returned variant and compares its contents. No input is opened
 * and no output written, so the paths can be plain words. Rows that mix the help option with
 * faulty arguments stand in both the help and the error table, and together they fix which outcome
 * wins.
 */
#include "app/parse_command_line.hpp"

#include <gtest/gtest.h>

#include "app/help_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace cloudthin {
namespace {

using args = std::vector<std::string>;

// Brackets keep the bounds of the arguments visible in a failure trace: {"", "out"} becomes
// "[][out]" and {"-x y", "--s z"} becomes "[-x y][--s z]", which joining with spaces would blur.
// An empty list gives an empty text.
std::string describe(const args& line) {
    std::string text;
    for (const std::string& arg : line)
        text += "[" + arg + "]";
    return text;
}

TEST(parse_command_line, reads_valid_command_lines) {
    struct row {
        args line;
        std::string input;
        std::string output;
        // An empty optional means the option was not given. That differs from any value, so a
        // parser that filled in a default mode or a 0 would fail the comparison.
        std::optional<std::string> mode;
        std::optional<double> param;
        std::string format;
    };
    // A prefix is accepted as soon as one option matches it: "--f" is enough for --format, but
    // --sample-mode needs the "m" that parts it from --sample-param. A row without --format
    // expects "binary", the default. An empty input path passes here, so the parser does not judge
    // paths.
    const row rows[] = {
        {{"in.las", "out.pcd"}, "in.las", "out.pcd", {}, {}, "binary"},
        {{"--sample-mode", "voxel", "in", "out"}, "in", "out", "voxel", {}, "binary"},
        {{"--sample-param", "0.5", "in", "out"}, "in", "out", {}, 0.5, "binary"},
        // Options and positionals in any order.
        {{"--format", "ascii", "in", "--sample-mode", "random", "out", "--sample-param", "0.25"},
         "in",
         "out",
         "random",
         0.25,
         "ascii"},
        {{"--format=ascii", "--sample-mode=uniform", "--sample-param=3", "a", "b"},
         "a",
         "b",
         "uniform",
         3.0,
         "ascii"},
        // Unique prefixes, with a separate value or with "=".
        {{"--sample-m", "voxel", "--sample-p", "2", "--form", "ascii", "a", "b"},
         "a",
         "b",
         "voxel",
         2.0,
         "ascii"},
        {{"--sample-mo=random", "--sample-pa=.5", "--f=ascii", "a", "b"},
         "a",
         "b",
         "random",
         0.5,
         "ascii"},
        // The last occurrence wins.
        {{"--format", "ascii", "--format", "binary", "--sample-mode", "voxel", "--sample-mode",
          "random", "--sample-param", "1", "--sample-param=2", "a", "b"},
         "a",
         "b",
         "random",
         2.0,
         "binary"},
        // Hyphenated values: negative numbers without exponent, a lone "-", text with a space.
        {{"--sample-param", "-5", "a", "b"}, "a", "b", {}, -5.0, "binary"},
        {{"--sample-param", "-0.5", "a", "b"}, "a", "b", {}, -0.5, "binary"},
        {{"--sample-param", "-.5", "a", "b"}, "a", "b", {}, -0.5, "binary"},
        {{"--sample-param", "-5.", "a", "b"}, "a", "b", {}, -5.0, "binary"},
        {{"--sample-param=-1e3", "a", "b"}, "a", "b", {}, -1000.0, "binary"},
        {{"--sample-param", "-1 ", "a", "b"}, "a", "b", {}, -1.0, "binary"},
        {{"-5", "-.5"}, "-5", "-.5", {}, {}, "binary"},
        {{"-", "-"}, "-", "-", {}, {}, "binary"},
        {{"-x y", "--s z"}, "-x y", "--s z", {}, {}, "binary"},
        {{"", "out"}, "", "out", {}, {}, "binary"},
        // After "--" everything is positional and the "--" itself is dropped.
        {{"--", "--format", "-h"}, "--format", "-h", {}, {}, "binary"},
        {{"a", "--", "-b"}, "a", "-b", {}, {}, "binary"},
        {{"--", "--", "x"}, "--", "x", {}, {}, "binary"},
        {{"--format", "ascii", "a", "b", "--"}, "a", "b", {}, {}, "ascii"},
        // A mode without a parameter, and the reverse, are for the thinning stage to judge.
        {{"a", "b", "--sample-mode", "voxel"}, "a", "b", "voxel", {}, "binary"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(describe(r.line));
        const parse_outcome outcome = parse_command_line("cloudthin", r.line);
        // get_if gives null for any other alternative, so a wrong kind of outcome fails the
        // assertion below instead of throwing here.
        const auto* options = std::get_if<run_options>(&outcome);
        // Must be fatal, as the lines below dereference the pointer. The streamed std::get is
        // evaluated only when the assertion fails; on success the variant holds run_options and
        // the call would throw.
        ASSERT_NE(options, nullptr) << std::get<usage_error>(outcome).message;
        EXPECT_EQ(options->input, r.input);
        EXPECT_EQ(options->output, r.output);
        EXPECT_EQ(options->sample_mode, r.mode);
        // Exact comparison of doubles is fine here because the expected values, such as 0.25 or
        // -1000, have exact binary forms.
        EXPECT_EQ(options->sample_param, r.param);
        EXPECT_EQ(options->format, r.format);
    }
}

// The help option acts where the scan reaches it: surplus, missing or unknown arguments and
// anything after it do not stop it.
TEST(parse_command_line, shows_help_where_the_scan_reaches_it) {
    // "-hh" is the short option given twice in one argument, and "-h=h" is accepted too, while
    // "-h=" is a usage error in the table further down. In the last row "--" turns "--s" into a
    // positional; without it the ambiguous prefix would win over the help option.
    const args rows[] = {
        {"-h"},
        {"--help"},
        {"--he"},
        {"--h"},
        {"-hh"},
        {"-h=h"},
        {"a", "b", "c", "--bogus", "-x", "--help"},
        {"--format", "ascii", "--sample-param=1", "-h"},
        {"-h", "--format", "bad"},
        {"--help", "--sample-param"},
        {"-h", "--", "--s"},
    };
    // Built with the same program name that is passed to the parser below, so the two texts can be
    // compared whole.
    const std::string screen = format_help("ct");
    for (const args& line : rows) {
        SCOPED_TRACE(describe(line));
        const parse_outcome outcome = parse_command_line("ct", line);
        const auto* help = std::get_if<help_screen>(&outcome);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->text, screen);
    }
}

// The order of precedence shows across the rows. An ambiguous prefix beats the rest, then comes
// whatever the scan meets first, a bad value or the help option, then missing positionals, and
// last unrecognised arguments. So "a --bogus" reports the missing output, and "--sample-mode Voxel
// --s" reports "--s" although "Voxel" stands before it.
TEST(parse_command_line, reports_usage_errors) {
    struct row {
        args line;
        std::string message;
    };
    const std::string modes = "（可选值: 'uniform', 'random', 'voxel'）";
    // Quoted values are escaped, so a line break inside one appears as \n and the message stays on
    // one line. In "--=x" the name before "=" is empty, which makes it a prefix of the four long
    // options listed. Choices are matched with their case, so "ASCII" is refused.
    const row rows[] = {
        {{}, "缺少必需的参数: input, output"},
        {{"a"}, "缺少必需的参数: output"},
        {{"a", "--bogus"}, "缺少必需的参数: output"}, // missing before unrecognised
        {{"--", "--s"}, "缺少必需的参数: output"},    // no abbreviation after "--"
        {{"a", "b", "c", "--bogus", "-x", "--bogus=1", "d"},
         "无法识别的参数: c --bogus -x --bogus=1 d"},
        {{"a", "b", "-5e1"}, "无法识别的参数: -5e1"},
        {{"--sample-mode", "Voxel", "a", "b"}, "参数 --sample-mode: 无效的选择: 'Voxel'" + modes},
        {{"--sample-mode=", "a", "b"}, "参数 --sample-mode: 无效的选择: ''" + modes},
        {{"--format", "ASCII", "a", "b"},
         "参数 --format: 无效的选择: 'ASCII'（可选值: 'ascii', 'binary'）"},
        {{"--sample-param", "abc", "a", "b"}, "参数 --sample-param: 无效的数值: 'abc'"},
        {{"--sample-param", "1\n2", "a", "b"}, "参数 --sample-param: 无效的数值: '1\\n2'"},
        {{"--sample-param", "it's\\", "a", "b"}, "参数 --sample-param: 无效的数值: 'it\\'s\\\\'"},
        {{"a", "b", "--sample-param"}, "参数 --sample-param: 需要一个值"},
        // A number the scan takes for an option: the line says how to write it as a value.
        {{"--sample-param", "-1e3", "a", "b"},
         "参数 --sample-param: 需要一个值（提示: 以减号开头的数值请写成 --sample-param=-1e3）"},
        {{"a", "b", "--sample-p", "-inf"},
         "参数 --sample-param: 需要一个值（提示: 以减号开头的数值请写成 --sample-param=-inf）"},
        {{"--sample-param", "-1_000", "a", "b"},
         "参数 --sample-param: 需要一个值（提示: 以减号开头的数值请写成 --sample-param=-1_000）"},
        {{"--sample-param", "-2E-1\n", "a", "b"},
         "参数 --sample-param: 需要一个值（提示: 以减号开头的数值请写成 --sample-param=-2E-1\\n）"},
        // No hint where the next argument is no number, or the option is not --sample-param.
        {{"--sample-param", "-x", "a", "b"}, "参数 --sample-param: 需要一个值"},
        {{"--sample-param", "--", "-1e3", "a"}, "参数 --sample-param: 需要一个值"},
        {{"--format", "-1e3", "a", "b"}, "参数 --format: 需要一个值"},
        {{"--format", "--", "ascii", "a", "b"}, "参数 --format: 需要一个值"},
        {{"--sample-mode", "--format", "ascii", "a", "b"}, "参数 --sample-mode: 需要一个值"},
        {{"--format", "-x", "a", "b"}, "参数 --format: 需要一个值"},
        {{"--s", "x", "a", "b"}, "有歧义的选项: --s 可匹配 --sample-mode, --sample-param"},
        {{"--sample", "x"}, "有歧义的选项: --sample 可匹配 --sample-mode, --sample-param"},
        {{"--sample-=1"}, "有歧义的选项: --sample-=1 可匹配 --sample-mode, --sample-param"},
        {{"--=x"}, "有歧义的选项: --=x 可匹配 --help, --sample-mode, --sample-param, --format"},
        {{"--help=x"}, "参数 -h/--help: 不接受值: 'x'"},
        {{"--he="}, "参数 -h/--help: 不接受值: ''"},
        {{"-h="}, "参数 -h/--help: 不接受值: ''"},
        {{"-hX"}, "参数 -h/--help: 不接受值: 'X'"},
        {{"-hhX=1"}, "参数 -h/--help: 不接受值: 'X=1'"},
        {{"-h x"}, "参数 -h/--help: 不接受值: ' x'"},
        // Errors met before the help option are reported instead of it.
        {{"--sample-mode", "Voxel", "--help"}, "参数 --sample-mode: 无效的选择: 'Voxel'" + modes},
        {{"--sample-param", "--help"}, "参数 --sample-param: 需要一个值"},
        // An ambiguous abbreviation anywhere wins, even after the help option.
        {{"--help", "--sample-"}, "有歧义的选项: --sample- 可匹配 --sample-mode, --sample-param"},
        {{"--sample-mode", "Voxel", "--s"},
         "有歧义的选项: --s 可匹配 --sample-mode, --sample-param"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(describe(r.line));
        const parse_outcome outcome = parse_command_line("ct", r.line);
        const auto* failure = std::get_if<usage_error>(&outcome);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->message, r.message);
        // The full text is the usage, then the program name and the message on a line of its own.
        // For an empty argument list it ends in "ct: 错误: 缺少必需的参数: input, output" and a line break.
        EXPECT_EQ(failure->text, format_usage("ct") + "ct: 错误: " + r.message + "\n");
    }
}

} // namespace
} // namespace cloudthin
