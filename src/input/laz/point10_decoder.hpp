#pragma once

#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/integer_decompressor.hpp"
#include "input/laz/lazy_symbol_models.hpp"
#include "input/laz/streaming_median.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cloudthin::laz {

// The 20-byte core of point formats 0-5, as the POINT10 predictors track it. Coordinates are kept
// unsigned because their deltas wrap modulo 2^32.
struct point10_fields {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    std::uint16_t intensity = 0;
    std::uint8_t bits = 0; // return number, number of returns, scan direction, edge of line
    std::uint8_t classification = 0;
    std::uint8_t scan_angle_rank = 0;
    std::uint8_t user_data = 0;
    std::uint16_t point_source_id = 0;

    static point10_fields from_record(const std::byte* raw);
};

// POINT10 version 2 (laz-format §6.3).
class point10_v2_decoder {
  public:
    point10_v2_decoder();
    // Resets every model and predictor; `raw` is the chunk's first record (20 bytes).
    void init(const std::byte* raw);
    void decode(arithmetic_decoder& decoder);
    const point10_fields& last() const { return last_; }

  private:
    point10_fields last_;
    std::array<std::uint16_t, 16> last_intensity_{};
    std::array<streaming_median, 16> median_x_;
    std::array<streaming_median, 16> median_y_;
    std::array<std::uint32_t, 8> last_z_{};
    symbol_model changed_;
    lazy_symbol_models bits_{256};
    lazy_symbol_models classification_{256};
    std::array<symbol_model, 2> scan_angle_rank_;
    lazy_symbol_models user_data_{256};
    integer_decompressor intensity_;
    integer_decompressor point_source_id_;
    integer_decompressor dx_;
    integer_decompressor dy_;
    integer_decompressor z_;
};

// POINT10 version 1, written by first-generation encoders (laz-format §6.8.1).
class point10_v1_decoder {
  public:
    point10_v1_decoder();
    void init(const std::byte* raw);
    void decode(arithmetic_decoder& decoder);
    const point10_fields& last() const { return last_; }

  private:
    point10_fields last_;
    std::array<std::int32_t, 3> recent_dx_{};
    std::array<std::int32_t, 3> recent_dy_{};
    std::uint32_t recent_position_ = 0;
    symbol_model changed_;
    lazy_symbol_models bits_{256};
    lazy_symbol_models classification_{256};
    lazy_symbol_models user_data_{256};
    integer_decompressor dx_;
    integer_decompressor dy_;
    integer_decompressor z_;
    integer_decompressor intensity_;
    integer_decompressor scan_angle_rank_;
    integer_decompressor point_source_id_;
};

} // namespace cloudthin::laz
