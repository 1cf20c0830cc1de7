#pragma once

#include "common/coordinate_transform.hpp"
#include "common/point_array.hpp"
#include "input/laz/adaptive_models.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/byte_window.hpp"
#include "input/laz/integer_decompressor.hpp"
#include "input/laz/lazy_symbol_models.hpp"
#include "input/laz/streaming_median.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace cloudthin::laz {

// X, Y and Z of the POINT14 item from its channel_returns_XY and Z layers alone (laz-format
// §7.4, §7.9), a piece of a chunk at a time. Keeps one state per scanner channel; all model
// storage lives in the object and is reused, so one decoder per thread serves every chunk
// without allocating.
class point14_decoder {
  public:
    point14_decoder();

    // Starts a chunk of `point_count` points: the first from its raw record (at least 30 bytes),
    // the others from the windows over its XY layer (not empty when point_count > 1) and its Z
    // layer (empty: Z stays at each channel's last value). The windows are read from as long
    // as the chunk is decoded.
    void begin(std::span<const std::byte> raw, byte_window& xy, byte_window& z,
               std::uint64_t point_count, const coordinate_transform& transform);

    // Decodes the next min(out.size(), points left) points into out; returns how many. Throws
    // error when a layer ends early.
    std::size_t decode(std::span<point_xyz> out);

  private:
    // Everything one scanner channel needs for X, Y, Z; the other fields of the point are
    // never decoded, so their models do not exist.
    struct channel_state {
        lazy_symbol_models changed{8};
        symbol_model channel;
        lazy_symbol_models number_of_returns{16};
        lazy_symbol_models return_number{16};
        symbol_model return_number_same;
        integer_decompressor dx;
        integer_decompressor dy;
        integer_decompressor dz;
        std::array<streaming_median, 12> median_x;
        std::array<streaming_median, 12> median_y;
        std::array<std::int32_t, 8> last_z{};
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        std::uint32_t return_number_value = 0;
        std::uint32_t returns_value = 0;
        bool gps_changed = false;
        bool in_use = false;
    };

    struct point_seed {
        std::int32_t x, y, z;
        std::uint32_t return_number, returns;
    };

    static void start_channel(channel_state& state, const point_seed& seed);
    void decode_coded(point_xyz* out, std::size_t count);

    std::array<channel_state, 4> channels_;
    arithmetic_decoder xy_coder_;
    arithmetic_decoder z_coder_;
    coordinate_transform transform_;
    point_xyz first_point_{};
    std::uint64_t points_left_ = 0;
    std::uint32_t current_ = 0; // the channel of the last point decoded
    bool first_point_pending_ = false;
    bool has_z_ = false;
};

} // namespace cloudthin::laz
