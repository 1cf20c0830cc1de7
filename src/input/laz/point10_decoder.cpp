/*
 * Rebuilds POINT10 records one by one from an arithmetic-coded stream, for two item versions that
 * differ in field order and prediction. init() loads the raw first record and restarts the models;
 * each decode() then updates last_ in place to the next point. Predictions and model choices
 * depend on earlier points, so points must be decoded in stream order, and the reads inside
 * decode() cannot be reordered without misreading everything after them.
 */
#include "input/laz/point10_decoder.hpp"

#include "common/byte_reader.hpp"
#include "input/laz/point10_contexts.hpp"

#include <algorithm>

namespace cloudthin::laz {
namespace {

// Coordinates are summed as unsigned so that overflow wraps modulo 2^32 instead of being
// undefined: 5 + wrap(-7) gives 0xFFFFFFFE, which is -2 as a signed value.
std::uint32_t wrap(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Finds the middle value in at most three comparisons: for (3, 9, 5), a < b holds, b < c fails and
// a < c holds, so the result is c = 5.
std::int32_t median3(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (a < b) {
        if (b < c)
            return b;
        return a < c ? c : a;
    }
    if (a < c)
        return a;
    return b < c ? c : b;
}

} // namespace

// Needs 20 readable bytes at `raw`, all little-endian.
point10_fields point10_fields::from_record(const std::byte* raw) {
    point10_fields p;
    p.x = load_le<std::uint32_t>(raw);
    p.y = load_le<std::uint32_t>(raw + 4);
    p.z = load_le<std::uint32_t>(raw + 8);
    p.intensity = load_le<std::uint16_t>(raw + 12);
    p.bits = std::to_integer<std::uint8_t>(raw[14]);
    p.classification = std::to_integer<std::uint8_t>(raw[15]);
    p.scan_angle_rank = std::to_integer<std::uint8_t>(raw[16]);
    p.user_data = std::to_integer<std::uint8_t>(raw[17]);
    p.point_source_id = load_le<std::uint16_t>(raw + 18);
    return p;
}

// The second arguments match the contexts used in decode(): dy_ gets at most 1 + 20 = 21, hence
// 22, and z_ at most 1 + 18 = 19, hence 20.
point10_v2_decoder::point10_v2_decoder()
    : intensity_(16, 4), point_source_id_(16, 1), dx_(32, 2), dy_(32, 22), z_(32, 20) {}

void point10_v2_decoder::init(const std::byte* raw) {
    last_ = point10_fields::from_record(raw);
    // The intensity predictor starts from 0 in every return class, so the state must too.
    last_.intensity = 0;
    last_intensity_.fill(0);
    for (auto& m : median_x_)
        m.init();
    for (auto& m : median_y_)
        m.init();
    // Heights also start from 0, not from the raw point's z, so the first z decoded at each return
    // level is predicted from 0.
    last_z_.fill(0);
    changed_.init(64);
    bits_.reset();
    classification_.reset();
    for (auto& m : scan_angle_rank_)
        m.init(256);
    user_data_.reset();
    intensity_.init();
    point_source_id_.init();
    dx_.init();
    dy_.init();
    z_.init();
}

void point10_v2_decoder::decode(arithmetic_decoder& decoder) {
    // Six flag bits, one per field. With none set, all the non-coordinate fields keep the previous
    // point's values, intensity included.
    const std::uint32_t changed = decoder.decode_symbol(changed_);
    if (changed != 0) {
        // Models are chosen by the previous value; contexts by the new return data.
        if (changed & 0x20)
            last_.bits =
                static_cast<std::uint8_t>(decoder.decode_symbol(bits_.get(last_.bits, 256)));
        // A bits value of 17 gives r = 1 and n = 2, which select map entry 1 and, further down,
        // level 1.
        const std::uint32_t r = last_.bits & 7u;
        const std::uint32_t n = (last_.bits >> 3) & 7u;
        const std::uint32_t m = point10_return_map[n][r];
        if (changed & 0x10) {
            last_.intensity = static_cast<std::uint16_t>(
                intensity_.decompress(decoder, last_intensity_[m], std::min(m, 3u)));
            last_intensity_[m] = last_.intensity;
        } else {
            // A clear flag means the intensity last seen in this return class, which may differ
            // from the previous point's.
            last_.intensity = last_intensity_[m];
        }
        if (changed & 0x08)
            last_.classification = static_cast<std::uint8_t>(
                decoder.decode_symbol(classification_.get(last_.classification, 256)));
        if (changed & 0x04) {
            const std::uint32_t d = decoder.decode_symbol(scan_angle_rank_[(last_.bits >> 6) & 1u]);
            // The difference is added modulo 256: 250 with d = 10 becomes 4.
            last_.scan_angle_rank = static_cast<std::uint8_t>(last_.scan_angle_rank + d);
        }
        if (changed & 0x02)
            last_.user_data = static_cast<std::uint8_t>(
                decoder.decode_symbol(user_data_.get(last_.user_data, 256)));
        if (changed & 0x01)
            last_.point_source_id = static_cast<std::uint16_t>(
                point_source_id_.decompress(decoder, last_.point_source_id, 0));
    }
    const std::uint32_t r = last_.bits & 7u;
    const std::uint32_t n = (last_.bits >> 3) & 7u;
    const std::uint32_t m = point10_return_map[n][r];
    const std::uint32_t l = point10_return_level[n][r];
    const std::uint32_t one = n == 1 ? 1u : 0u;

    // The prediction is the running median of this return class, which takes in dx only after it
    // has been used.
    const std::int32_t dx = dx_.decompress(decoder, median_x_[m].get(), one);
    last_.x += wrap(dx);
    median_x_[m].add(dx);

    // k() reflects the dx just decoded, so it must be read after it. Dropping its lowest bit
    // leaves room for the single-return flag: k = 7 with one = 1 gives context 7, and any k from
    // 20 up gives 20 or 21.
    std::uint32_t k = dx_.k();
    const std::int32_t dy =
        dy_.decompress(decoder, median_y_[m].get(), one + (k < 20 ? (k & ~1u) : 20u));
    last_.y += wrap(dy);
    median_y_[m].add(dy);

    k = (dx_.k() + dy_.k()) / 2;
    // Z is predicted from the last height at the same return level, not from a median of
    // differences.
    last_.z = wrap(z_.decompress(decoder, static_cast<std::int32_t>(last_z_[l]),
                                 one + (k < 18 ? (k & ~1u) : 18u)));
    last_z_[l] = last_.z;
}

point10_v1_decoder::point10_v1_decoder()
    : dx_(32, 1), dy_(32, 20), z_(32, 20), intensity_(16, 1), scan_angle_rank_(8, 2),
      point_source_id_(16, 1) {}

void point10_v1_decoder::init(const std::byte* raw) {
    // Unlike in the other version, intensity keeps the raw record's value, since it is predicted
    // from the previous point.
    last_ = point10_fields::from_record(raw);
    recent_dx_.fill(0);
    recent_dy_.fill(0);
    recent_position_ = 0;
    changed_.init(64);
    bits_.reset();
    classification_.reset();
    user_data_.reset();
    dx_.init();
    dy_.init();
    z_.init();
    intensity_.init();
    scan_angle_rank_.init();
    point_source_id_.init();
}

void point10_v1_decoder::decode(arithmetic_decoder& decoder) {
    // The median of the last three differences ignores a single outlier: 2, 900 and 3 predict 3.
    const std::int32_t predicted_dx = median3(recent_dx_[0], recent_dx_[1], recent_dx_[2]);
    const std::int32_t predicted_dy = median3(recent_dy_[0], recent_dy_[1], recent_dy_[2]);
    const std::int32_t dx = dx_.decompress(decoder, predicted_dx, 0);
    last_.x += wrap(dx);
    std::uint32_t k = dx_.k();
    const std::int32_t dy = dy_.decompress(decoder, predicted_dy, std::min(k, 19u));
    last_.y += wrap(dy);
    // The average of both k values picks the Z context and later the scan angle context: 5 and 8
    // give 6.
    k = (k + dy_.k()) / 2;
    last_.z = wrap(z_.decompress(decoder, static_cast<std::int32_t>(last_.z), std::min(k, 19u)));

    // In this version the other fields follow the coordinates, with their own flag order.
    const std::uint32_t changed = decoder.decode_symbol(changed_);
    if (changed != 0) {
        // Here 0x20 marks intensity and 0x10 the bit field, the reverse of the other version.
        if (changed & 0x20)
            last_.intensity =
                static_cast<std::uint16_t>(intensity_.decompress(decoder, last_.intensity, 0));
        if (changed & 0x10)
            last_.bits =
                static_cast<std::uint8_t>(decoder.decode_symbol(bits_.get(last_.bits, 256)));
        if (changed & 0x08)
            last_.classification = static_cast<std::uint8_t>(
                decoder.decode_symbol(classification_.get(last_.classification, 256)));
        if (changed & 0x04)
            last_.scan_angle_rank = static_cast<std::uint8_t>(
                scan_angle_rank_.decompress(decoder, last_.scan_angle_rank, k < 3 ? 1u : 0u));
        if (changed & 0x02)
            last_.user_data = static_cast<std::uint8_t>(
                decoder.decode_symbol(user_data_.get(last_.user_data, 256)));
        if (changed & 0x01)
            last_.point_source_id = static_cast<std::uint16_t>(
                point_source_id_.decompress(decoder, last_.point_source_id, 0));
    }
    // Stored last, so this point's differences first count for the next one. The position cycles
    // 0, 1, 2, each time replacing the oldest entry.
    recent_dx_[recent_position_] = dx;
    recent_dy_[recent_position_] = dy;
    recent_position_ = recent_position_ == 2 ? 0 : recent_position_ + 1;
}

} // namespace cloudthin::laz
