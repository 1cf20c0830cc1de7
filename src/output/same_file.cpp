/*
 * Compares files by fresh stat results; the descriptor check fills one with fstat and hands it to
 * the path check.
 */
#include "output/same_file.hpp"

namespace cloudthin {

bool leads_to_file(const std::string& path, const struct stat& file) {
    struct stat at_path {};
    return ::stat(path.c_str(), &at_path) == 0 && at_path.st_dev == file.st_dev &&
           at_path.st_ino == file.st_ino;
}

bool leads_to_descriptor(const std::string& path, int fd) {
    struct stat at_descriptor {};
    // A failed fstat gives false here, before the zeroed at_descriptor could be compared.
    return ::fstat(fd, &at_descriptor) == 0 && leads_to_file(path, at_descriptor);
}

} // namespace cloudthin
