#include "output/output_place.hpp"

#include "common/error.hpp"
#include "output/output_failure.hpp"

#include <cerrno>
#include <charconv>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace cloudthin {
namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int max_link_hops = 40;

std::string read_link(const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Links in /proc (a descriptor, /proc/self) are no text to follow: their text reads like
// "pipe:[123]" or "/dir/file (deleted)", and only the kernel knows what they lead to. Nor can a
// temporary be made there.
bool lives_in_proc(const std::string& link) {
    struct statfs filesystem {};
    return ::statfs(parent_of(link).c_str(), &filesystem) == 0 &&
           filesystem.f_type == PROC_SUPER_MAGIC;
}

int descriptor_number(const std::string& name) {
    int number = -1;
    const auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), number);
    return problem == std::errc{} && end == name.data() + name.size() && number >= 0 ? number : -1;
}

} // namespace

std::string parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

output_place locate_output(const std::string& path) {
    output_place place;
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        fail_output("无法创建输出文件", path, errno);
    if (exists && S_ISDIR(status.st_mode))
        fail_output("无法创建输出文件", path, EISDIR);
    place.in_place = exists && !S_ISREG(status.st_mode);

    // Follows the chain of links at the last component by hand, to find the directory in which
    // the file it ends in can be replaced. The directories on the way are left to the kernel, so
    // a relative link text is taken against the directory that holds the link, as the kernel does.
    std::string target = path;
    for (int hop = 0;; ++hop) {
        if (lives_in_proc(target)) {
            place.in_place = true;
            place.named_descriptor = descriptor_number(name_of(target));
            break;
        }
        struct stat link_status {};
        if (::lstat(target.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode))
            break;
        if (hop == max_link_hops)
            fail_output("无法创建输出文件", path, ELOOP);
        const std::string text = read_link(target);
        if (text.empty())
            break;
        target = text.front() == '/' ? text : parent_of(target) + "/" + text;
    }
    place.target = place.in_place ? path : target;
    return place;
}

std::string spill_folder_for(const std::string& output_path) {
    // The output's own rules decide, so the spill lands where the output's temporary does.
    try {
        const output_place place = locate_output(output_path);
        return place.in_place ? "." : parent_of(place.target);
    } catch (const error&) {
        // The output cannot be made there; opening it reports why, so any folder will do.
        return parent_of(output_path);
    }
}

} // namespace cloudthin
