#pragma once

#include "input/laz/point10_decoder.hpp"
#include "input/laz/streaming_median.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace cloudthin::tools {

// POINT10 version 2 encoder: the mirror of point10_v2_decoder (laz-format §6.3), coding each
// field as the decoder will predict it.
class point10_v2_encoder {
  public:
    point10_v2_encoder();
    // Starts a chunk whose raw first record (20 bytes) is `raw`.
    void init(const std::byte* raw);
    void encode(testing::test_encoder& encoder, const std::byte* record);

  private:
    using model = testing::test_symbol_model;
    // One 256-symbol model per previous value, made on first use in a chunk.
    struct lazy_models {
        model& operator[](std::uint8_t previous);
        void reset();
        std::array<std::unique_ptr<model>, 256> models;
    };

    laz::point10_fields last_;
    std::array<std::uint16_t, 16> last_intensity_{};
    std::array<laz::streaming_median, 16> median_x_;
    std::array<laz::streaming_median, 16> median_y_;
    std::array<std::uint32_t, 8> last_z_{};
    model changed_{64};
    lazy_models bits_;
    lazy_models classification_;
    std::array<model, 2> scan_angle_rank_{model(256), model(256)};
    lazy_models user_data_;
    testing::test_integer_compressor intensity_{16, 4};
    testing::test_integer_compressor point_source_id_{16, 1};
    testing::test_integer_compressor dx_{32, 2};
    testing::test_integer_compressor dy_{32, 22};
    testing::test_integer_compressor z_{32, 20};
};

} // namespace cloudthin::tools
