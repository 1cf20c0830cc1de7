#include "pcd/output_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.hpp"
#include "common/system_error_text.hpp"
#include "pcd/temporary_on_signal.hpp"

namespace cloudthin {
namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int max_link_hops = 40;

// Keeps `.{name}.tmp.XXXXXX` within the 255 bytes a file name may have.
constexpr std::size_t max_name_in_temporary = 200;

// The largest count one write(2) transfers on Linux, rounded down to a page.
constexpr std::size_t max_write_chunk = 0x7fff'f000;

[[noreturn]] void fail(const char* action, const std::string& path, int code) {
    throw error(std::string(action) + " " + path + ": " + describe_system_error(code));
}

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

// The path the final link of a chain at `path` leads to; `path` itself when it is no link. The
// directories on the way are left for the kernel to resolve, so a relative link text is taken
// against the directory that holds the link, as the kernel does.
std::string resolve_links(const std::string& path, const std::string& shown_path) {
    std::string target = path;
    for (int hop = 0;; ++hop) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return target;
        if (hop == max_link_hops)
            fail("无法创建输出文件", shown_path, ELOOP);
        const std::string text = read_link(target);
        if (text.empty())
            return target;
        target = text.front() == '/' ? text : parent_of(target) + "/" + text;
    }
}

std::string temporary_name_for(const std::string& name) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) << 32;
    seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed += counter.fetch_add(1) * 0x9e37'79b9'7f4a'7c15ull;
    // splitmix64 finaliser: neighbouring seeds give unrelated suffixes.
    seed = (seed ^ (seed >> 30)) * 0xbf58'476d'1ce4'e5b9ull;
    seed = (seed ^ (seed >> 27)) * 0x94d0'49bb'1331'11ebull;
    seed ^= seed >> 31;
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        c = alphabet[seed % 62];
        seed /= 62;
    }
    std::string temporary = ".";
    temporary.append(name, 0, max_name_in_temporary).append(".tmp.").append(suffix);
    return temporary;
}

} // namespace

output_file::output_file(std::string path) : output_file() {
    // The delegation above makes the object complete, so a failure below still runs the
    // destructor, which closes what was opened and removes the temporary.
    path_ = std::move(path);
    const std::string target = resolve_links(path_, path_);
    target_name_ = name_of(target);
    if (target_name_.empty() || target_name_ == "." || target_name_ == "..") {
        struct stat status {};
        fail("无法创建输出文件", path_, ::stat(target.c_str(), &status) != 0 ? errno : EISDIR);
    }

    directory_fd_ = ::open(parent_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd_ < 0)
        fail("无法创建输出文件", path_, errno);

    bool keep_mode = false;
    struct stat existing {};
    if (::fstatat(directory_fd_, target_name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            fail("无法创建输出文件", path_, EISDIR);
        if (!S_ISREG(existing.st_mode)) {
            // A device or pipe cannot be replaced by a file; it takes the data directly.
            // Opening a pipe waits for its reader, and a signal may cut the wait short.
            do
                fd_ = ::openat(directory_fd_, target_name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            while (fd_ < 0 && errno == EINTR);
            if (fd_ < 0)
                fail("无法创建输出文件", path_, errno);
            return;
        }
        // Replacing by rename would need no write permission on the file; honour it anyway.
        if (::faccessat(directory_fd_, target_name_.c_str(), W_OK, AT_EACCESS) != 0)
            fail("无法创建输出文件", path_, errno);
        keep_mode = true;
    } else if (errno != ENOENT) {
        fail("无法创建输出文件", path_, errno);
    }

    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_name_ = temporary_name_for(target_name_);
        // Mode 0666 lets the umask decide, exactly as a plain create would.
        fd_ = ::openat(directory_fd_, temporary_name_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            remove_temporary_on_signal(directory_fd_, temporary_name_);
            break;
        }
        const int code = errno;
        if ((code != EEXIST && code != EINTR) || attempt == 100) {
            temporary_name_.clear();
            fail("无法创建输出文件", path_, code);
        }
    }
    if (keep_mode && ::fchmod(fd_, existing.st_mode & 07777) != 0)
        fail("无法设置输出文件的权限", path_, errno);
}

output_file::~output_file() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_name_.empty()) {
        ::unlinkat(directory_fd_, temporary_name_.c_str(), 0);
        forget_temporary_on_signal();
    }
    if (directory_fd_ >= 0)
        ::close(directory_fd_);
}

void output_file::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), max_write_chunk));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail("无法写入输出文件", path_, errno);
        // Zero bytes for a non-empty request means no room is left.
        if (written == 0)
            fail("无法写入输出文件", path_, ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void output_file::commit() {
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, and a failed close may hide a lost
    // write, so any failure here discards the file.
    if (::close(fd) != 0)
        fail("无法写入输出文件", path_, errno);
    if (temporary_name_.empty()) {
        committed_ = true;
        return;
    }
    if (::renameat(directory_fd_, temporary_name_.c_str(), directory_fd_, target_name_.c_str()) !=
        0)
        fail("无法替换输出文件", path_, errno);
    // After the rename: a signal in between finds the name gone and removes nothing.
    forget_temporary_on_signal();
    committed_ = true;
}

} // namespace cloudthin
