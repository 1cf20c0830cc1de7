#pragma once

namespace cloudthin {

// A descriptor number 0, 1 or 2 belongs to a standard stream that was closed when the program
// started; a file opened in its place would collect the reports printed there. Returns the
// descriptor to use instead of `fd` (or -1 with errno set, having closed `fd`).
int above_standard_streams(int fd);

} // namespace cloudthin
