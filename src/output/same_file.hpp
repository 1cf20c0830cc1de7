#pragma once

#include <string>
#include <sys/stat.h>

namespace cloudthin {

// Whether `path`, links followed, leads to the file `file` describes (as stat or fstat filled
// it in): the same device and inode, whatever the names. False when `path` cannot be examined.
bool leads_to_file(const std::string& path, const struct stat& file);

// Whether `path` leads to the very file open at descriptor `fd`, as /dev/stdout leads to what
// standard output is: then whatever else is printed on `fd` lands in the output too.
bool leads_to_descriptor(const std::string& path, int fd);

} // namespace cloudthin
