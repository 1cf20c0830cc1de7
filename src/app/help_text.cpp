#include "app/help_text.hpp"

#include "app/display_width.hpp"
#include "app/unicode_text.hpp"
#include "app/wrap_words.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace cloudthin {
namespace {

// The synopsis is laid out for an 80-column terminal: lines of at most 78 characters, counted
// in code points. The heading "用法: " counts as 7 columns for the wrapping, whatever its shown
// width, so continuation lines are always indented by 7 + the name's width + 1 and the layout
// of the synopsis never changes with the terminal.
constexpr std::size_t line_width = 78;
constexpr std::size_t heading_width = 7;
constexpr std::string_view heading = "用法: ";

constexpr std::array<std::string_view, 4> option_parts = {
    "[-h]",
    "[--sample-mode {uniform,random,voxel}]",
    "[--sample-param SAMPLE_PARAM]",
    "[--format {ascii,binary}]",
};
constexpr std::array<std::string_view, 2> positional_parts = {"input", "output"};

constexpr std::string_view description = "将 LAS/LAZ 点云转换为 PCD 格式，并支持抽稀。";

struct help_entry {
    std::string_view name;
    std::string_view text;
};
constexpr std::array<help_entry, 2> positional_entries = {{
    {"input", "输入 LAS/LAZ 文件路径"},
    {"output", "输出 PCD 文件路径"},
}};
constexpr std::array<help_entry, 4> option_entries = {{
    {"-h, --help", "显示此帮助信息并退出"},
    {"--sample-mode {uniform,random,voxel}", "抽稀模式: uniform(均匀), random(随机), voxel(体素)"},
    {"--sample-param SAMPLE_PARAM",
     "抽稀参数: uniform->间隔(整数), random->比例(0~1)或数量(>1整数), voxel->体素大小"},
    {"--format {ascii,binary}", "PCD 数据格式，默认 binary"},
}};

// Help texts start in this column, after a name indented by two; a name too long to leave two
// spaces before it stands on a line of its own.
constexpr std::size_t name_indent = 2;
constexpr std::size_t text_column = 24;
// A terminal that leaves fewer columns than this after the text column gets the texts wrapped
// as if it left this many, rather than a word or two a line.
constexpr std::size_t narrowest_text = 20;

template <std::size_t n>
std::string format_entries(const std::array<help_entry, n>& entries, std::size_t width) {
    const std::size_t text_width = std::max(width, text_column + narrowest_text);
    std::string lines;
    for (const help_entry& entry : entries) {
        lines.append(name_indent, ' ');
        lines += entry.name;
        const std::size_t name_end = name_indent + display_width(entry.name);
        if (name_end + 2 <= text_column) {
            lines.append(text_column - name_end, ' ');
        } else {
            lines += '\n';
            lines.append(text_column, ' ');
        }
        lines += wrap_words(entry.text, text_column, text_width);
        lines += '\n';
    }
    return lines;
}

// Parts joined by spaces into lines of at most line_width, each line starting with indent
// spaces; a part longer than a line gets a line of its own. When follows_heading is set the
// first line continues the heading line instead and carries no indent of its own.
std::vector<std::string> wrap_parts(const std::vector<std::string_view>& parts, std::size_t indent,
                                    bool follows_heading) {
    std::vector<std::string> lines;
    std::string line;
    bool line_has_parts = false;
    std::size_t column = follows_heading ? heading_width : indent;
    for (std::string_view part : parts) {
        const std::size_t part_width = count_code_points(part);
        if (line_has_parts && column + part_width > line_width) {
            lines.push_back(std::move(line));
            line.clear();
            line_has_parts = false;
            column = indent;
        }
        if (line_has_parts)
            line += ' ';
        else if (!(follows_heading && lines.empty()))
            line.append(indent, ' ');
        line += part;
        line_has_parts = true;
        column += part_width + 1;
    }
    if (line_has_parts)
        lines.push_back(std::move(line));
    return lines;
}

void append_lines(std::vector<std::string>& lines, std::vector<std::string> more) {
    for (std::string& line : more)
        lines.push_back(std::move(line));
}

} // namespace

std::string format_usage(std::string_view program_name) {
    const std::vector<std::string_view> options(option_parts.begin(), option_parts.end());
    const std::vector<std::string_view> positionals(positional_parts.begin(),
                                                    positional_parts.end());
    // The synopsis never fits on one line, so it is always wrapped: after a short name the
    // options follow it and the positionals start a line of their own at the same indent; a
    // long name stands alone and the groups follow beneath the heading.
    std::vector<std::string> lines;
    const std::size_t name_width = count_code_points(program_name);
    if (4 * (heading_width + name_width) <= 3 * line_width) {
        const std::size_t indent = heading_width + name_width + 1;
        std::vector<std::string_view> first = {program_name};
        first.insert(first.end(), options.begin(), options.end());
        lines = wrap_parts(first, indent, true);
        append_lines(lines, wrap_parts(positionals, indent, false));
    } else {
        std::vector<std::string_view> all = options;
        all.insert(all.end(), positionals.begin(), positionals.end());
        std::vector<std::string> rest = wrap_parts(all, heading_width, false);
        if (rest.size() > 1) {
            rest = wrap_parts(options, heading_width, false);
            append_lines(rest, wrap_parts(positionals, heading_width, false));
        }
        lines = {std::string(program_name)};
        append_lines(lines, std::move(rest));
    }

    std::string usage(heading);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            usage += '\n';
        usage += lines[i];
    }
    usage += '\n';
    return usage;
}

std::string format_help(std::string_view program_name, std::size_t width) {
    return format_usage(program_name) + "\n" + wrap_words(description, 0, width) +
           "\n\n位置参数:\n" + format_entries(positional_entries, width) + "\n选项:\n" +
           format_entries(option_entries, width);
}

} // namespace cloudthin
