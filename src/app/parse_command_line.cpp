#include "app/parse_command_line.hpp"

#include "app/classify_argument.hpp"
#include "app/help_text.hpp"
#include "app/parse_number.hpp"
#include "app/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace cloudthin {
namespace {

constexpr std::array<std::string_view, 3> sample_modes = {"uniform", "random", "voxel"};
constexpr std::array<std::string_view, 2> formats = {"ascii", "binary"};

std::string_view display_name(option_id option) {
    switch (option) {
    case option_id::help:
        return "-h/--help";
    case option_id::sample_mode:
        return "--sample-mode";
    case option_id::sample_param:
        return "--sample-param";
    case option_id::format:
        return "--format";
    }
    return "";
}

void append_hex_escape(std::string& out, char prefix, char32_t value, int digits) {
    constexpr std::string_view hex = "0123456789abcdef";
    out += '\\';
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xFU];
}

// The argument as it can be shown inside one line of text: tab, line feed and carriage return
// become \t, \n and \r; other control characters, spaces other than ' ' and damaged bytes
// become \xHH (below U+0100) or \uHHHH.
std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const code_point c = read_code_point(text, pos);
        const std::string_view bytes = text.substr(pos, c.length);
        pos += c.length;
        if (c.is_valid && c.value == '\t') {
            out += "\\t";
        } else if (c.is_valid && c.value == '\n') {
            out += "\\n";
        } else if (c.is_valid && c.value == '\r') {
            out += "\\r";
        } else if (!c.is_valid || c.value < 0x20 || (c.value >= 0x7F && c.value < 0xA0) ||
                   (c.value != ' ' && is_unicode_space(c.value))) {
            if (c.value < 0x100)
                append_hex_escape(out, 'x', c.value, 2);
            else
                append_hex_escape(out, 'u', c.value, 4);
        } else {
            out += bytes;
        }
    }
    return out;
}

// Between single quotes, with backslashes and quotes inside escaped, so that the edges of the
// text (an empty value, a leading or trailing space) stay visible.
std::string quoted(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '\'')
            escaped += '\\';
        escaped += c;
    }
    std::string out(1, '\'');
    out += printable(escaped);
    out += '\'';
    return out;
}

template <typename texts> std::string join(const texts& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += separator;
        out += item;
    }
    return out;
}

std::string argument_message(option_id option, std::string_view problem) {
    return "参数 " + std::string(display_name(option)) + ": " + std::string(problem);
}

// An option met without its value. When the next argument is a number that begins with a minus
// sign (-1e3, -inf), it was taken for an option, and the line says how to write it as a value.
std::string missing_value(option_id option, std::span<const std::string> args, std::size_t next) {
    std::string message = argument_message(option, "需要一个值");
    if (option == option_id::sample_param && next < args.size() && parse_number(args[next]))
        message += "（提示: 以减号开头的数值请写成 " + std::string(display_name(option)) + "=" +
                   printable(args[next]) + "）";
    return message;
}

usage_error make_usage_error(std::string_view program_name, std::string message) {
    std::string text = format_usage(program_name);
    text += program_name;
    text += ": 错误: ";
    text += message;
    text += '\n';
    return {std::move(message), std::move(text)};
}

// The help option takes no value, so an attached one is refused: anything after "--help=", and
// after "-h" whatever is left once repeated h's ("-hh") are read as the help option again.
std::optional<std::string_view> refused_help_value(const classified_argument& argument) {
    if (!argument.attached_value)
        return std::nullopt;
    std::string_view rest = *argument.attached_value;
    if (!argument.is_short || rest.empty())
        return rest;
    rest.remove_prefix(std::min(rest.find_first_not_of('h'), rest.size()));
    if (rest.empty())
        return std::nullopt;
    return rest;
}

std::optional<std::string> chosen(std::span<const std::string_view> choices,
                                  std::string_view value) {
    for (std::string_view choice : choices) {
        if (choice == value)
            return std::string(choice);
    }
    return std::nullopt;
}

std::string invalid_choice(option_id option, std::string_view value,
                           std::span<const std::string_view> choices) {
    std::vector<std::string> listed;
    for (std::string_view choice : choices)
        listed.push_back(quoted(choice));
    return argument_message(option, "无效的选择: " + quoted(value) +
                                        "（可选值: " + join(listed, ", ") + "）");
}

// Stores the option's value, or returns the problem with it.
std::optional<std::string> store_value(run_options& options, option_id option,
                                       std::string_view value) {
    switch (option) {
    case option_id::sample_mode:
        options.sample_mode = chosen(sample_modes, value);
        if (!options.sample_mode)
            return invalid_choice(option, value, sample_modes);
        return std::nullopt;
    case option_id::format: {
        std::optional<std::string> format = chosen(formats, value);
        if (!format)
            return invalid_choice(option, value, formats);
        options.format = std::move(*format);
        return std::nullopt;
    }
    case option_id::sample_param:
        options.sample_param = parse_number(value);
        if (!options.sample_param)
            return argument_message(option, "无效的数值: " + quoted(value));
        return std::nullopt;
    case option_id::help: // takes no value; handled where it is met
        break;
    }
    return std::nullopt;
}

} // namespace

parse_outcome parse_command_line(std::string_view program_name, std::span<const std::string> args,
                                 std::size_t help_width) {
    // Every argument is judged before any is consumed, so an ambiguous abbreviation anywhere
    // stops the parse first, and an option never takes an option-like argument as its value.
    std::vector<classified_argument> arguments;
    arguments.reserve(args.size());
    bool options_ended = false;
    for (const std::string& arg : args) {
        if (options_ended) {
            arguments.emplace_back();
            continue;
        }
        classified_argument argument = classify_argument(arg);
        if (argument.role == argument_role::ambiguous_option)
            return make_usage_error(program_name, "有歧义的选项: " + printable(arg) + " 可匹配 " +
                                                      join(argument.candidates, ", "));
        options_ended = argument.role == argument_role::end_of_options;
        arguments.push_back(std::move(argument));
    }

    run_options options;
    std::size_t positionals = 0;
    std::vector<std::string> unrecognised;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const classified_argument& argument = arguments[i];
        switch (argument.role) {
        case argument_role::end_of_options:
            continue;
        case argument_role::positional:
            if (positionals == 0)
                options.input = args[i];
            else if (positionals == 1)
                options.output = args[i];
            else
                unrecognised.push_back(printable(args[i]));
            ++positionals;
            continue;
        case argument_role::unknown_option:
        case argument_role::ambiguous_option: // not met here: it ended the parse above
            unrecognised.push_back(printable(args[i]));
            continue;
        case argument_role::option:
            break;
        }

        if (argument.option == option_id::help) {
            if (const auto refused = refused_help_value(argument))
                return make_usage_error(
                    program_name,
                    argument_message(option_id::help, "不接受值: " + quoted(*refused)));
            return help_screen{format_help(program_name, help_width)};
        }
        std::string_view value;
        if (argument.attached_value)
            value = *argument.attached_value;
        else if (i + 1 < args.size() && arguments[i + 1].role == argument_role::positional)
            value = args[++i];
        else
            return make_usage_error(program_name, missing_value(argument.option, args, i + 1));
        if (std::optional<std::string> problem = store_value(options, argument.option, value))
            return make_usage_error(program_name, std::move(*problem));
    }

    if (positionals < 2)
        return make_usage_error(program_name, positionals == 0 ? "缺少必需的参数: input, output"
                                                               : "缺少必需的参数: output");
    if (!unrecognised.empty())
        return make_usage_error(program_name, "无法识别的参数: " + join(unrecognised, " "));
    return options;
}

} // namespace cloudthin
