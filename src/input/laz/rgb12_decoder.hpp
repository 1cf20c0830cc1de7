#pragma once

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/integer_decompressor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cloudthin::laz {

// RGB12 version 2 (laz-format §6.5): low and high bytes of each channel, green and blue predicted
// from the change in red.
class rgb12_v2_decoder {
  public:
    // `raw` is the item's 6 bytes of the chunk's first record.
    void init(const std::byte* raw);
    void decode(arithmetic_decoder& decoder);

  private:
    std::array<std::uint16_t, 3> last_{};
    symbol_model used_;
    std::array<symbol_model, 6> byte_delta_;
};

// RGB12 version 1 (laz-format §6.8.3).
class rgb12_v1_decoder {
  public:
    rgb12_v1_decoder();
    void init(const std::byte* raw);
    void decode(arithmetic_decoder& decoder);
    const std::array<std::uint16_t, 3>& last() const { return last_; }

  private:
    std::array<std::uint16_t, 3> last_{};
    symbol_model used_;
    integer_decompressor ic_;
};

} // namespace cloudthin::laz
