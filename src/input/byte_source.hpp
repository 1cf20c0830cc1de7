#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cloudthin {

// Random access to the bytes of an input, a bounded piece at a time: the file is never held
// whole. Safe to use from several threads at once.
class byte_source {
  public:
    virtual ~byte_source() = default;

    virtual std::uint64_t size() const = 0;

    // The bytes [offset, offset + length), which must lie within size(). A source in memory
    // returns a view of itself; a file reads them into `buffer` (resized as needed) and returns
    // that. Throws error when they cannot be read.
    virtual std::span<const std::byte> view(std::uint64_t offset, std::size_t length,
                                            std::vector<std::byte>& buffer) const = 0;
};

// The regular file at `filepath`, read with pread. Throws error (without the path, which the
// caller adds) when it cannot be opened or is not a regular file.
std::unique_ptr<byte_source> open_file_source(const std::string& filepath);

// Bytes already in memory, which must outlive the source.
std::unique_ptr<byte_source> memory_source(std::span<const std::byte> bytes);

} // namespace cloudthin
