/*
 * Sorts one command-line argument into a role by its text alone, keeping no state between calls.
 * Arguments that begin with two hyphens are matched against a fixed table of names, exactly or by
 * prefix; other hyphenated ones are tested for help, then for a negative number or a space. What
 * is left becomes an unknown option, and text without a leading hyphen is positional.
 */
#include "app/classify_argument.hpp"

#include "app/unicode_text.hpp"

#include <array>

namespace cloudthin {
namespace {

struct long_option {
    std::string_view name;
    option_id id;
};

// Both sample options share "--sample-", so their shortest unambiguous forms are "--sample-m" and
// "--sample-p".
constexpr std::array<long_option, 4> long_options = {{
    {"--help", option_id::help},
    {"--sample-mode", option_id::sample_mode},
    {"--sample-param", option_id::sample_param},
    {"--format", option_id::format},
}};

bool contains_space(std::string_view text) { return text.find(' ') != std::string_view::npos; }

// "-", then decimal digits with at most one point among or after them and at least one digit.
// One trailing line feed is allowed too, so a number kept with its line end ("-5\n") is still a
// value; the number check then trims the line feed.
bool is_negative_number(std::string_view argument) {
    // Drops the first character unchecked; classify_argument has already made sure that it is a
    // hyphen.
    std::string_view body = argument.substr(1);
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    std::size_t digits = 0;
    bool has_point = false;
    for (std::size_t pos = 0; pos < body.size();) {
        const code_point c = read_code_point(body, pos);
        pos += c.length;
        if (c.is_valid && decimal_digit_value(c.value) >= 0) {
            ++digits;
        } else if (c.value == '.' && !has_point) {
            has_point = true;
        } else {
            // An exponent ends up here, so "-1e5" is not a number.
            return false;
        }
    }
    return digits > 0;
}

classified_argument classify_long(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    std::optional<std::string_view> value;
    // Only the first "=" splits: "--format=a=b" carries "a=b", and "--format=" carries an empty
    // value, which differs from none.
    if (equals != std::string_view::npos)
        value = argument.substr(equals + 1);

    classified_argument result;
    for (const long_option& option : long_options) {
        // An exact name wins at once, whatever prefixes were collected before it.
        if (option.name == name)
            return {argument_role::option, option.id, false, value, {}};
        if (option.name.starts_with(name)) {
            // Each match overwrites the last, so this is meaningful only when a single candidate
            // remains.
            result.option = option.id;
            result.candidates.push_back(option.name);
        }
    }
    if (result.candidates.size() > 1) {
        result.role = argument_role::ambiguous_option;
        return result;
    }
    if (result.candidates.size() == 1) {
        result.role = argument_role::option;
        result.attached_value = value;
        result.candidates.clear();
        return result;
    }
    result.role =
        contains_space(argument) ? argument_role::positional : argument_role::unknown_option;
    return result;
}

classified_argument classify_short(std::string_view argument) {
    // Tested before the space rule, so "-h x" is still help, with " x" attached.
    if (argument.starts_with("-h")) {
        std::optional<std::string_view> value;
        if (argument.size() > 2)
            value = argument.substr(argument[2] == '=' ? 3 : 2);
        return {argument_role::option, option_id::help, true, value, {}};
    }
    if (is_negative_number(argument) || contains_space(argument))
        return {};
    return {argument_role::unknown_option, option_id::help, false, std::nullopt, {}};
}

} // namespace

classified_argument classify_argument(std::string_view argument) {
    if (argument == "--")
        return {argument_role::end_of_options, option_id::help, false, std::nullopt, {}};
    if (argument.size() < 2 || argument[0] != '-')
        return {};
    return argument[1] == '-' ? classify_long(argument) : classify_short(argument);
}

} // namespace cloudthin
