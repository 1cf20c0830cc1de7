/*
 * Offers two sources behind one interface: one hands out slices of memory it does not own, the
 * other owns a descriptor and copies the requested range into the caller's buffer. Neither changes
 * its own state in view, so threads can share a source if each brings its own buffer.
 */
#include "input/byte_source.hpp"

#include "common/error.hpp"
#include "common/standard_streams.hpp"
#include "common/system_error_text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudthin {
namespace {

class memory_bytes final : public byte_source {
  public:
    explicit memory_bytes(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }

    // The buffer stays untouched, and the result points into the original bytes, so it does not
    // depend on the buffer's lifetime.
    std::span<const std::byte> view(std::uint64_t offset, std::size_t length,
                                    std::vector<std::byte>&) const override {
        return bytes_.subspan(static_cast<std::size_t>(offset), length);
    }

  private:
    std::span<const std::byte> bytes_;
};

class file_bytes final : public byte_source {
  public:
    file_bytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    // The destructor closes the descriptor, so a copy would close it twice.
    file_bytes(const file_bytes&) = delete;
    file_bytes& operator=(const file_bytes&) = delete;
    ~file_bytes() override { ::close(fd_); }

    std::uint64_t size() const override { return size_; }

    std::span<const std::byte> view(std::uint64_t offset, std::size_t length,
                                    std::vector<std::byte>& buffer) const override {
        // The buffer only grows, so one reused for a shorter piece keeps its larger size; the
        // returned span is therefore cut to length.
        if (buffer.size() < length)
            buffer.resize(length);
        std::size_t done = 0;
        // pread may deliver less than asked, so the loop goes on from done. It takes an explicit
        // offset and leaves the shared file position alone.
        while (done < length) {
            const ssize_t got = ::pread(fd_, buffer.data() + done, length - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw error("读取输入文件失败: " + describe_system_error(errno));
            if (got == 0)
                throw error("读取输入文件失败: 文件在读取过程中变短");
            done += static_cast<std::size_t>(got);
        }
        return {buffer.data(), length};
    }

  private:
    int fd_;
    std::uint64_t size_;
};

} // namespace

std::unique_ptr<byte_source> open_file_source(const std::string& filepath) {
    // Never on a closed standard stream's number: the output /dev/stdout would then be the
    // input, and writing it would destroy the cloud being read.
    const int fd = above_standard_streams(::open(filepath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        throw error("无法打开输入文件: " + describe_system_error(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may overwrite errno before the message is built.
        const int code = errno;
        ::close(fd);
        throw error("无法读取输入文件信息: " + describe_system_error(code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw error(S_ISDIR(info.st_mode) ? "输入路径是一个目录, 不是 LAS/LAZ 文件"
                                          : "输入路径不是普通文件");
    }
    // From here the returned object owns the descriptor and closes it.
    return std::make_unique<file_bytes>(fd, static_cast<std::uint64_t>(info.st_size));
}

std::unique_ptr<byte_source> memory_source(std::span<const std::byte> bytes) {
    return std::make_unique<memory_bytes>(bytes);
}

} // namespace cloudthin
