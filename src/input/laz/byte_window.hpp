#pragma once

#include "input/byte_source.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cloudthin::laz {

// Reads the bytes [start, limit) of a source one bounded piece at a time, so that a coded stream
// of any length is decoded in the memory of one piece. The buffer is kept from one stream to the
// next.
class byte_window {
  public:
    static constexpr std::size_t default_piece_size = 64 * 1024;
    // At least 4, the bytes the arithmetic decoder looks ahead.
    static constexpr std::size_t min_piece_size = 4;

    explicit byte_window(std::size_t piece_size = default_piece_size);

    // Starts a stream over [start, limit) of `source`, which must lie within it.
    void open(const byte_source& source, std::uint64_t start, std::uint64_t limit);

    // The bytes from `position` (in [start, limit]) on: piece_size of them, or fewer at the
    // limit, empty there. Valid until the next call. Throws error when they cannot be read.
    std::span<const std::byte> piece_at(std::uint64_t position);

    std::uint64_t start() const { return start_; }
    std::uint64_t limit() const { return limit_; }

  private:
    const byte_source* source_ = nullptr;
    std::uint64_t start_ = 0;
    std::uint64_t limit_ = 0;
    std::size_t piece_size_;
    std::vector<std::byte> buffer_;
};

} // namespace cloudthin::laz
