#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cloudthin {

// A temporary file for the points voxel thinning cannot keep in memory. It is made unnamed
// (O_TMPFILE, mode 0600) in `folder`, so nothing is left on disk however the process ends, a
// kill included. Where the file system cannot make unnamed files, a named one is made and its
// name removed at once. Every failure throws error naming the folder.
class spill_file {
  public:
    enum class temporary_kind {
        unnamed_where_supported,
        named, // for tests: the fallback used where unnamed files are not supported
    };

    explicit spill_file(const std::string& folder,
                        temporary_kind kind = temporary_kind::unnamed_where_supported);
    spill_file(const spill_file&) = delete;
    spill_file& operator=(const spill_file&) = delete;
    spill_file(spill_file&& other) noexcept;
    spill_file& operator=(spill_file&& other) noexcept;
    ~spill_file();

    // Writes all of `bytes` after what was appended before. After a failure, size() counts
    // what did reach the file.
    void append(const void* data, std::size_t bytes);

    // Bytes appended since creation or the last clear().
    std::uint64_t size() const { return size_; }

    // Reads `bytes` from `offset`; a range past size() fails as a truncated file.
    void read(std::uint64_t offset, void* data, std::size_t bytes) const;

    // Drops the contents and gives their disk space back, so the file can be used again.
    void clear();

    // Gives back the memory and disk space of the whole pages of bytes 0 .. `end` - 1, which are
    // not read again; only a hint, which does nothing where the file system cannot do it.
    void forget_before(std::uint64_t end) noexcept;

  private:
    void open_unnamed();
    void open_named();

    std::string folder_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace cloudthin
