#pragma once

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/integer_decompressor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cloudthin::laz {

// GPSTIME11 version 2 (laz-format §6.4): the time's bit pattern as an integer, predicted within up
// to four interleaved sequences.
class gpstime11_v2_decoder {
  public:
    gpstime11_v2_decoder();
    // `raw` is the item's 8 bytes of the chunk's first record. Throws nothing.
    void init(const std::byte* raw);
    // Throws chunk_damage when the stream keeps switching sequences, which valid data never does.
    void decode(arithmetic_decoder& decoder);
    std::uint64_t last() const { return time_[last_]; }

  private:
    void read_full_time(arithmetic_decoder& decoder);

    std::array<std::uint64_t, 4> time_{};
    std::array<std::uint32_t, 4> delta_{}; // i32 values, kept unsigned for wrapping products
    std::array<std::uint32_t, 4> extreme_count_{};
    std::uint32_t last_ = 0;
    std::uint32_t next_ = 0;
    symbol_model multi_;
    symbol_model zero_delta_;
    integer_decompressor ic_;
};

// GPSTIME11 version 1 (laz-format §6.8.2).
class gpstime11_v1_decoder {
  public:
    gpstime11_v1_decoder();
    void init(const std::byte* raw);
    void decode(arithmetic_decoder& decoder);

  private:
    std::uint64_t time_ = 0;
    std::int32_t delta_ = 0;
    std::uint32_t extreme_count_ = 0;
    symbol_model multi_;
    symbol_model zero_delta_;
    integer_decompressor ic_;
};

} // namespace cloudthin::laz
