#pragma once

#include <string>

namespace cloudthin {

// How far the output file being written has come, as a signal handler may learn it. output_file
// keeps it up to date; the program's signal handling reads it. There is one output at a time.
enum class output_stage : int {
    none,       // no output open, or the last one failed and was discarded
    writing,    // data is going out; nothing is in place yet
    committing, // the data is complete and is being moved over the target
    committed,  // the output is in place
};

// Both are async-signal-safe.
output_stage current_output_stage() noexcept;

// Removes the name the output's data has beside its target while it is being written or
// committed, if it has one. True when a name was removed: the data then never reaches the target.
// False when there is no such name, or it is gone already because the commit moved it.
bool remove_output_temporary() noexcept;

// For output_file: records the stage and the name (relative to `directory_fd`) that
// remove_output_temporary removes; an empty name means the data has no name yet.
void publish_output_stage(output_stage stage, int directory_fd, const std::string& name);

} // namespace cloudthin
