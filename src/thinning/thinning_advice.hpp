#pragma once

#include "common/run_options.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace cloudthin {

// What to tell a user whose options make the thinning stage keep every one of `point_count`
// loaded points: a mode without a parameter or the reverse, a parameter of 0 or less, a
// uniform step of 1 or less, or a random share or count that covers the whole cloud. The text
// comes without the warning prefix; none when the thinning does something or was not asked for.
// Meant for after the stage has run, so parameters it refuses never get here.
std::optional<std::string> thinning_advice(const run_options& options, std::uint64_t point_count);

} // namespace cloudthin
