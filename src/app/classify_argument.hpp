#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace cloudthin {

enum class option_id { help, sample_mode, sample_param, format };

enum class argument_role {
    positional,       // a value: input, output or an option's value
    end_of_options,   // a lone "--"
    option,           // names one option
    unknown_option,   // looks like an option but names none
    ambiguous_option, // abbreviates several options
};

// What one argument is, judged on its own text.
struct classified_argument {
    argument_role role = argument_role::positional;
    option_id option = option_id::help;
    // Written as "-h": whatever follows the h is an attached value, and it may repeat the h.
    bool is_short = false;
    // The text after the first "=" (after "-h" for the short form), when there is one.
    std::optional<std::string_view> attached_value;
    // The options an ambiguous abbreviation could mean, in table order.
    std::vector<std::string_view> candidates;
};

// The role of argument when it stands before any "--". Taken as values although they begin with
// a hyphen: a lone "-", a negative number without exponent, and text that names no option and
// contains a space. Long options may be abbreviated to any unambiguous prefix.
classified_argument classify_argument(std::string_view argument);

} // namespace cloudthin
