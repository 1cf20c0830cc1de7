#include "output/output_file.hpp"

#include "common/standard_streams.hpp"
#include "output/output_failure.hpp"
#include "output/output_place.hpp"
#include "output/same_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cloudthin {
namespace {

// Keeps `.{name}.tmp.XXXXXX` within the 255 bytes a file name may have.
constexpr std::size_t max_name_in_temporary = 200;

// The largest count one write(2) transfers on Linux, rounded down to a page.
constexpr std::size_t max_write_chunk = 0x7fff'f000;

// Names tried before giving up when each one turns out to be taken.
constexpr int max_name_attempts = 100;

// The output created last; only it may change the published stage.
const output_file* publisher = nullptr;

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

// The path by which the kernel reaches the file open at `fd`, whatever its name.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

// Delegates to the default constructor, which makes the object complete: a failure below still
// runs the destructor, which closes what was opened and removes the temporary.
output_file::output_file(std::string path) : output_file() {
    path_ = std::move(path);
    publisher = this;
    publish(output_stage::writing);
    const output_place place = locate_output(path_);
    if (place.in_place)
        open_in_place(place.named_descriptor);
    else
        open_replacement(place.target);
    fd_ = above_standard_streams(fd_);
    if (fd_ < 0)
        fail_output("无法创建输出文件", path_, errno);
    // Renaming over a file is what has the file system write the new one out at the commit.
    if (replaces_a_file_)
        writeback_ = std::make_unique<background_writeback>(fd_);
}

void output_file::open_in_place(int named_descriptor) {
    // Opening a pipe waits for its reader, and a signal may cut the wait short.
    do
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0)
        return;
    int code = errno;
    // A socket cannot be opened by path; when the path names one of this process's own
    // descriptors, that descriptor is the way to it.
    if (code == ENXIO && named_descriptor >= 0 && leads_to_descriptor(path_, named_descriptor)) {
        fd_ = ::fcntl(named_descriptor, F_DUPFD_CLOEXEC, 3);
        if (fd_ >= 0)
            return;
        code = errno;
    }
    // A descriptor link that does not exist is a descriptor that is not open (`>&-`).
    if (code == ENOENT && named_descriptor >= 0)
        code = EBADF;
    fail_output("无法创建输出文件", path_, code);
}

void output_file::open_replacement(const std::string& target) {
    target_name_ = name_of(target);
    if (target_name_.empty() || target_name_ == "." || target_name_ == "..") {
        struct stat status {};
        fail_output("无法创建输出文件", path_,
                    ::stat(target.c_str(), &status) != 0 ? errno : EISDIR);
    }
    directory_fd_ =
        above_standard_streams(::open(parent_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory_fd_ < 0)
        fail_output("无法创建输出文件", path_, errno);

    struct stat existing {};
    const bool replacing =
        ::fstatat(directory_fd_, target_name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT)
        fail_output("无法创建输出文件", path_, errno);
    if (replacing && !S_ISREG(existing.st_mode))
        fail_output("无法创建输出文件", path_, S_ISDIR(existing.st_mode) ? EISDIR : EEXIST);
    // Replacing by rename would need no write permission on the file; honour it anyway.
    if (replacing && ::faccessat(directory_fd_, target_name_.c_str(), W_OK, AT_EACCESS) != 0)
        fail_output("无法创建输出文件", path_, errno);

    if (!open_unnamed_temporary())
        open_named_temporary();
    if (!replacing)
        return;
    replaces_a_file_ = true;
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits. A process
    // that may not give the file away may still be allowed to keep its group.
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL)
            fail_output("无法设置输出文件的所有者", path_, errno);
        if (::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM &&
            errno != EINVAL)
            fail_output("无法设置输出文件的所有者", path_, errno);
    }
    if (::fchmod(fd_, existing.st_mode & 07777) != 0)
        fail_output("无法设置输出文件的权限", path_, errno);
}

bool output_file::open_unnamed_temporary() {
    // Mode 0666 lets the umask decide, exactly as a plain create would.
    const int fd = ::openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Not supported here (or by the kernel, which then sees a directory opened for writing).
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return false;
        fail_output("无法创建输出文件", path_, errno);
    }
    // The commit names the file through its /proc link; without /proc that is impossible.
    if (!leads_to_descriptor(descriptor_path(fd), fd)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    unnamed_ = true;
    return true;
}

void output_file::open_named_temporary() {
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const std::string name = temporary_name_for(target_name_);
        // Published before it exists, so that a signal right after the create still finds it.
        temporary_name_ = name;
        publish(output_stage::writing);
        fd_ = ::openat(directory_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        const int code = errno;
        temporary_name_.clear();
        publish(output_stage::writing);
        if ((code != EEXIST && code != EINTR) || attempt == max_name_attempts)
            fail_output("无法创建输出文件", path_, code);
    }
}

output_file::~output_file() {
    stop_writeback();
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_) {
        if (!temporary_name_.empty())
            ::unlinkat(directory_fd_, temporary_name_.c_str(), 0);
        temporary_name_.clear();
        publish(output_stage::none);
    }
    if (directory_fd_ >= 0)
        ::close(directory_fd_);
    if (publisher == this)
        publisher = nullptr;
}

void output_file::publish(output_stage stage) {
    if (publisher == this)
        publish_output_stage(stage, directory_fd_, temporary_name_);
}

void output_file::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), max_write_chunk));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail_output("无法写入输出文件", path_, errno);
        // Zero bytes for a non-empty request means no room is left.
        if (written == 0)
            fail_output("无法写入输出文件", path_, ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
    if (writeback_)
        writeback_->written_up_to(written_);
}

// Its thread uses the descriptor, so it ends before the descriptor is closed.
void output_file::stop_writeback() {
    if (writeback_)
        writeback_->stop();
}

void output_file::name_unnamed_temporary() {
    for (int attempt = 0;; ++attempt) {
        temporary_name_ = temporary_name_for(target_name_);
        publish(output_stage::committing);
        if (::linkat(AT_FDCWD, descriptor_path(fd_).c_str(), directory_fd_, temporary_name_.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            return;
        const int code = errno;
        temporary_name_.clear();
        publish(output_stage::committing);
        if (code != EEXIST || attempt == max_name_attempts)
            fail_output("无法写入输出文件", path_, code);
    }
}

void output_file::commit() {
    if (unnamed_)
        name_unnamed_temporary();
    else if (!temporary_name_.empty())
        publish(output_stage::committing);
    stop_writeback();
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, and a failed close may hide a lost
    // write, so any failure here discards the file.
    if (::close(fd) != 0)
        fail_output("无法写入输出文件", path_, errno);
    if (!temporary_name_.empty() && ::renameat(directory_fd_, temporary_name_.c_str(),
                                               directory_fd_, target_name_.c_str()) != 0)
        fail_output("无法替换输出文件", path_, errno);
    // From here on the data is in place: a signal handler finds the name gone and leaves the
    // run to finish.
    temporary_name_.clear();
    committed_ = true;
    publish(output_stage::committed);
}

} // namespace cloudthin
