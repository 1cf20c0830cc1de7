#include "thinning/voxel/spill_file.hpp"

#include "common/error.hpp"
#include "common/standard_streams.hpp"
#include "common/system_error_text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace cloudthin {
namespace {

// The largest count one write(2) or read(2) transfers on Linux, rounded down to a page.
constexpr std::size_t max_transfer_chunk = 0x7fff'f000;

[[noreturn]] void fail_to_create(const std::string& folder, int code) {
    throw named_error("无法在 " + folder + " 中创建临时文件: " + describe_system_error(code));
}

[[noreturn]] void fail_to_write(const std::string& folder, int code) {
    throw named_error("无法写入 " + folder + " 中的临时文件: " + describe_system_error(code));
}

[[noreturn]] void fail_to_read(const std::string& folder, const std::string& reason) {
    throw named_error("无法读取 " + folder + " 中的临时文件: " + reason);
}

} // namespace

spill_file::spill_file(const std::string& folder, temporary_kind kind) : folder_(folder) {
    if (kind == temporary_kind::unnamed_where_supported)
        open_unnamed();
    if (fd_ < 0)
        open_named();
    fd_ = above_standard_streams(fd_);
    if (fd_ < 0)
        fail_to_create(folder_, errno);
}

void spill_file::open_unnamed() {
    fd_ = ::openat(AT_FDCWD, folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not supported by this file system (or by the kernel, which then sees a directory opened
    // for writing): the named fallback follows.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        fail_to_create(folder_, errno);
}

void spill_file::open_named() {
    std::string name = folder_;
    if (!name.ends_with('/'))
        name += '/';
    name += ".cloudthin-spill-XXXXXX";
    // mkostemp makes the file with mode 0600. Between it and the unlink below the file has a
    // name, and a kill in that instant leaves it behind; it is the only such window.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail_to_create(folder_, errno);
    if (::unlink(name.c_str()) != 0) {
        const int code = errno;
        ::close(fd_);
        fd_ = -1;
        fail_to_create(folder_, code);
    }
}

spill_file::spill_file(spill_file&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)) {}

spill_file& spill_file::operator=(spill_file&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

spill_file::~spill_file() {
    if (fd_ >= 0)
        ::close(fd_);
}

void spill_file::append(const void* data, std::size_t bytes) {
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        // Positioned writes leave the file offset out of it, so clear() needs no seek.
        const ssize_t written =
            ::pwrite(fd_, next, std::min(bytes, max_transfer_chunk), static_cast<off_t>(size_));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail_to_write(folder_, errno);
        // Zero bytes for a non-empty request means no room is left.
        if (written == 0)
            fail_to_write(folder_, ENOSPC);
        const auto count = static_cast<std::size_t>(written);
        next += count;
        bytes -= count;
        size_ += count;
    }
}

void spill_file::read(std::uint64_t offset, void* data, std::size_t bytes) const {
    char* next = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t got =
            ::pread(fd_, next, std::min(bytes, max_transfer_chunk), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail_to_read(folder_, describe_system_error(errno));
        if (got == 0)
            fail_to_read(folder_, "文件被截断");
        const auto count = static_cast<std::size_t>(got);
        next += count;
        bytes -= count;
        offset += count;
    }
}

void spill_file::forget_before(std::uint64_t end) noexcept {
    constexpr std::uint64_t page = 4096;
    const std::uint64_t whole = end / page * page;
    if (whole > 0)
        ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(whole));
}

void spill_file::clear() {
    if (::ftruncate(fd_, 0) != 0)
        fail_to_write(folder_, errno);
    size_ = 0;
}

} // namespace cloudthin
