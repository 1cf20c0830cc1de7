/*
 * Compresses 20-byte point records against state kept from earlier ones. init() takes a chunk's
 * first record as the base and restarts every model; encode() then codes a mask of changed
 * attributes, the changed ones themselves, and finally x, y and z. Each piece of state is updated
 * only after the field that depends on it is coded, so a decoder can repeat the same steps.
 */
#include "laz_encoding/point10_encoder.hpp"

#include "input/laz/point10_contexts.hpp"

#include <algorithm>
#include <bit>

namespace cloudthin::tools {
namespace {

// The k a 32-bit integer decompressor records after decoding `real` from `prediction`: the bit
// length of the corrector's magnitude class (laz-format §5.2).
std::uint32_t corrector_bits(std::int32_t prediction, std::int32_t real) {
    // Unsigned subtraction lets the difference wrap. Prediction 10 and real 15 give c = 5,
    // magnitude 4 and so 3 bits.
    const auto c = static_cast<std::int32_t>(static_cast<std::uint32_t>(real) -
                                             static_cast<std::uint32_t>(prediction));
    const std::uint64_t magnitude = c > 0 ? static_cast<std::uint64_t>(std::int64_t{c} - 1)
                                          : static_cast<std::uint64_t>(-std::int64_t{c});
    return static_cast<std::uint32_t>(std::bit_width(magnitude));
}

} // namespace

testing::test_symbol_model& point10_v2_encoder::lazy_models::operator[](std::uint8_t previous) {
    auto& slot = models[previous];
    // Most previous values may not occur in a chunk, so a model is built on first lookup. The
    // reference is valid until reset().
    if (!slot)
        slot = std::make_unique<model>(256);
    return *slot;
}

void point10_v2_encoder::lazy_models::reset() {
    for (auto& slot : models)
        slot.reset();
}

point10_v2_encoder::point10_v2_encoder() = default;

void point10_v2_encoder::init(const std::byte* raw) {
    last_ = laz::point10_fields::from_record(raw);
    last_.intensity = 0; // as the decoder's state starts
    last_intensity_.fill(0);
    for (auto& m : median_x_)
        m.init();
    for (auto& m : median_y_)
        m.init();
    last_z_.fill(0);
    // Adapted statistics from the last chunk must not leak into this one, so the models are
    // replaced with fresh ones.
    changed_ = model(64);
    bits_.reset();
    classification_.reset();
    scan_angle_rank_ = {model(256), model(256)};
    user_data_.reset();
    intensity_ = testing::test_integer_compressor(16, 4);
    point_source_id_ = testing::test_integer_compressor(16, 1);
    dx_ = testing::test_integer_compressor(32, 2);
    dy_ = testing::test_integer_compressor(32, 22);
    z_ = testing::test_integer_compressor(32, 20);
}

void point10_v2_encoder::encode(testing::test_encoder& encoder, const std::byte* record) {
    const laz::point10_fields p = laz::point10_fields::from_record(record);
    // The low three bits hold the return number and the next three the number of returns. Together
    // they select the class m for intensity and the medians, and the level l for heights.
    const std::uint32_t r = p.bits & 7u;
    const std::uint32_t n = (p.bits >> 3) & 7u;
    const std::uint32_t m = laz::point10_return_map[n][r];
    const std::uint32_t l = laz::point10_return_level[n][r];

    // The decoder takes an unchanged intensity from its class's last value, not the last point.
    std::uint32_t changed = 0;
    changed |= p.bits != last_.bits ? 0x20u : 0u;
    changed |= p.intensity != last_intensity_[m] ? 0x10u : 0u;
    changed |= p.classification != last_.classification ? 0x08u : 0u;
    changed |= p.scan_angle_rank != last_.scan_angle_rank ? 0x04u : 0u;
    changed |= p.user_data != last_.user_data ? 0x02u : 0u;
    changed |= p.point_source_id != last_.point_source_id ? 0x01u : 0u;
    encoder.symbol(changed_, changed);
    if (changed & 0x20)
        encoder.symbol(bits_[last_.bits], p.bits);
    // The class keeps its own last value, but classes from 3 up share one context because the
    // compressor has four.
    if (changed & 0x10)
        intensity_.compress(encoder, last_intensity_[m], p.intensity, std::min(m, 3u));
    last_intensity_[m] = p.intensity;
    if (changed & 0x08)
        encoder.symbol(classification_[last_.classification], p.classification);
    // The difference is coded modulo 256, so a step from 2 to -1 becomes symbol 253. Bit 6, the
    // scan direction, picks the model.
    if (changed & 0x04)
        encoder.symbol(scan_angle_rank_[(p.bits >> 6) & 1u],
                       static_cast<std::uint8_t>(p.scan_angle_rank - last_.scan_angle_rank));
    if (changed & 0x02)
        encoder.symbol(user_data_[last_.user_data], p.user_data);
    if (changed & 0x01)
        point_source_id_.compress(encoder, last_.point_source_id, p.point_source_id, 0);

    const std::uint32_t one = n == 1 ? 1u : 0u;
    const auto dx = static_cast<std::int32_t>(p.x - last_.x);
    // Read the median before adding dx to it, since the decoder has to predict without knowing dx.
    const std::int32_t predicted_dx = median_x_[m].get();
    dx_.compress(encoder, predicted_dx, dx, one);
    const std::uint32_t kx = corrector_bits(predicted_dx, dx);
    median_x_[m].add(dx);

    const auto dy = static_cast<std::int32_t>(p.y - last_.y);
    const std::int32_t predicted_dy = median_y_[m].get();
    // The size of the x corrector hints at that of y. Dropping the lowest bit of kx leaves room
    // for the single-return flag: kx = 7 with one return gives 6 + 1 = 7. The cap at 20 keeps the
    // context within 0-21.
    dy_.compress(encoder, predicted_dy, dy, one + (kx < 20 ? (kx & ~1u) : 20u));
    const std::uint32_t ky = corrector_bits(predicted_dy, dy);
    median_y_[m].add(dy);

    const std::uint32_t k = (kx + ky) / 2;
    // Height is predicted from the last z at the same return level, with the average x and y
    // corrector size as context. kx = 7 and ky = 10 give k = 8, so context 8 or 9; the largest is
    // 19.
    z_.compress(encoder, static_cast<std::int32_t>(last_z_[l]), static_cast<std::int32_t>(p.z),
                one + (k < 18 ? (k & ~1u) : 18u));
    last_z_[l] = p.z;
    last_ = p;
}

} // namespace cloudthin::tools
