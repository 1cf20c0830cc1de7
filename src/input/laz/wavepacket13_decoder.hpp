#pragma once

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/integer_decompressor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cloudthin::laz {

// The 29-byte wave packet block of point formats 4 and 5.
struct wavepacket_fields {
    std::uint8_t descriptor_index = 0;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    // Bit patterns of the f32 return point location and parametric dx, dy, dz.
    std::uint32_t return_point = 0;
    std::array<std::uint32_t, 3> xyz{};
};

// WAVEPACKET13, item versions 1 and 2 alike (laz-format §6.7).
class wavepacket13_decoder {
  public:
    wavepacket13_decoder();
    // `raw` is the item's 29 bytes of the chunk's first record.
    void init(const std::byte* raw);
    void decode(arithmetic_decoder& decoder);

  private:
    wavepacket_fields last_;
    std::int32_t last_offset_diff_ = 0;
    std::uint32_t last_offset_symbol_ = 0;
    symbol_model descriptor_index_;
    std::array<symbol_model, 4> offset_kind_;
    integer_decompressor offset_diff_;
    integer_decompressor size_;
    integer_decompressor return_point_;
    integer_decompressor xyz_;
};

} // namespace cloudthin::laz
