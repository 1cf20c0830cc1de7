#pragma once

#include <string>

namespace cloudthin {

// Where the data for an output path goes.
struct output_place {
    // True for a pipe, a device, a socket, or anything reached through an open descriptor
    // (/dev/stdout, /dev/fd/N, /proc/self/fd/N): the path is opened and written as it is.
    // False for a regular file or a new one: `target` is replaced through a temporary.
    bool in_place = false;
    // In place: `path` itself. Otherwise the file the chain of symbolic links at `path` ends in;
    // its directory is where the temporary is made.
    std::string target;
    // A descriptor number named by a link on the way (/proc/self/fd/N gives N), or -1. A socket
    // cannot be opened by path, so this is how one is reached.
    int named_descriptor = -1;
};

// Examines `path` (links followed) and decides. Throws error naming `path` when it is a
// directory, or cannot be examined for a reason other than not existing.
output_place locate_output(const std::string& path);

std::string parent_of(const std::string& path);
std::string name_of(const std::string& path);

// The folder the temporaries of a run writing `output_path` go to: the folder of the file the
// output replaces, links followed, when the output is a regular file or a new one, so the spill
// shares its file system; "." for a terminal, pipe or device (/dev/stdout, /dev/null).
// `output_path` is lexically normalised ("scan.pcd" has folder ".").
std::string spill_folder_for(const std::string& output_path);

} // namespace cloudthin
