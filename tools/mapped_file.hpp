/*
 * Opens a file, maps it whole and exposes it as a span of bytes, throwing if any step fails. The
 * object owns the mapping, so spans from bytes() must not be used after it is destroyed.
 */
#pragma once

#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudthin::tools {

// A whole file mapped read-only, so tools can hand multi-GB inputs to the span-based readers
// without copying them.
class mapped_file {
  public:
    explicit mapped_file(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        struct stat info {};
        // A zero-length mapping is an error for mmap, so empty files are turned away here.
        if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot map " + path + " (empty or unreadable)");
        }
        size_ = static_cast<std::size_t>(info.st_size);
        // The mapping outlives the descriptor, which can therefore be closed at once.
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (data_ == MAP_FAILED)
            throw std::runtime_error("cannot map " + path + ": " + std::strerror(errno));
    }
    ~mapped_file() { ::munmap(data_, size_); }
    // A copy would unmap the same range a second time.
    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;

    std::span<const std::byte> bytes() const {
        return {static_cast<const std::byte*>(data_), size_};
    }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace cloudthin::tools
