#pragma once

#include "input/byte_source.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace cloudthin::testing {

// Bytes in memory served as a file serves them (copied into the caller's buffer, so a view is
// gone once the buffer is reused), remembering the furthest byte and the longest piece asked
// for: tests show with it that a decoder reads nothing past its limit and only bounded pieces.
class recording_source final : public byte_source {
  public:
    explicit recording_source(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }

    std::span<const std::byte> view(std::uint64_t offset, std::size_t length,
                                    std::vector<std::byte>& buffer) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            throw std::out_of_range("view outside the source");
        furthest_end = std::max<std::uint64_t>(furthest_end, offset + length);
        longest_view = std::max(longest_view, length);
        if (buffer.size() < length)
            buffer.resize(length);
        std::memcpy(buffer.data(), bytes_.data() + offset, length);
        return {buffer.data(), length};
    }

    mutable std::uint64_t furthest_end = 0;
    mutable std::size_t longest_view = 0;

  private:
    std::span<const std::byte> bytes_;
};

} // namespace cloudthin::testing
