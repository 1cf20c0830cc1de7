#pragma once

#include "common/error.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace cloudthin {

static_assert(std::endian::native == std::endian::little, "file fields are read as host integers");

// Little-endian field loads from unaligned bytes, for hot loops over records whose bounds were
// checked once for the whole run; headers and tables are read through byte_reader.
template <class T> T load_le(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Bounds-checked little-endian reads from a span (a byte_source view), the one way the header,
// VLRs, LASzip record and chunk table are parsed. `what` names the structure in the error message.
class byte_reader {
  public:
    byte_reader(std::span<const std::byte> bytes, const char* what) : bytes_(bytes), what_(what) {}

    template <class T> T read(std::size_t offset) const {
        require(offset, sizeof(T));
        return load_le<T>(bytes_.data() + offset);
    }

    void require(std::size_t offset, std::size_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset)
            throw error(std::string(what_) + "不完整: 文件在第 " + std::to_string(offset) +
                        " 字节处提前结束");
    }

    std::span<const std::byte> bytes() const { return bytes_; }

  private:
    std::span<const std::byte> bytes_;
    const char* what_;
};

} // namespace cloudthin
