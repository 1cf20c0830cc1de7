/*
 * Rebuilds 16-bit colour triples from arithmetic-coded symbols, each as byte-wise changes to the
 * previous triple in last_. init takes the first triple as raw bytes and resets the models, so it
 * has to come before decode. Each decode then reads one symbol whose bits tell which bytes
 * changed, and a correction only for those. Symbols have to be taken in exactly this order, since
 * reading one moves the decoder on.
 */
#include "input/laz/rgb12_decoder.hpp"

#include "common/byte_reader.hpp"

#include <algorithm>

namespace cloudthin::laz {
namespace {

std::int32_t low(std::uint16_t v) { return v & 0xFF; }
std::int32_t high(std::uint16_t v) { return v >> 8; }
std::int32_t clamp_byte(std::int32_t v) { return std::clamp(v, 0, 255); }

std::array<std::uint16_t, 3> read_rgb(const std::byte* raw) {
    return {load_le<std::uint16_t>(raw), load_le<std::uint16_t>(raw + 2),
            load_le<std::uint16_t>(raw + 4)};
}

} // namespace

void rgb12_v2_decoder::init(const std::byte* raw) {
    last_ = read_rgb(raw);
    // 128 symbols: six bits for the changed bytes, and 0x40, which is clear for grey.
    used_.init(128);
    for (auto& m : byte_delta_)
        m.init(256);
}

void rgb12_v2_decoder::decode(arithmetic_decoder& decoder) {
    // Adds a coded byte to a prediction, modulo 256.
    auto corrected = [&](std::size_t model, std::int32_t prediction) {
        // Unsigned, so that the sum wraps: prediction 250 with coded 10 gives 260 & 0xFF = 4.
        return static_cast<std::int32_t>(
            (decoder.decode_symbol(byte_delta_[model]) + static_cast<std::uint32_t>(prediction)) &
            0xFFu);
    };
    const std::uint32_t used = decoder.decode_symbol(used_);
    const std::int32_t red_low = used & 0x01 ? corrected(0, low(last_[0])) : low(last_[0]);
    const std::int32_t red_high = used & 0x02 ? corrected(1, high(last_[0])) : high(last_[0]);
    const auto red = static_cast<std::uint16_t>((red_high << 8) | red_low);
    if (!(used & 0x40)) { // grey: all channels equal red
        last_ = {red, red, red};
        return;
    }
    // Bitstream order: green low, blue low, green high, blue high.
    const std::int32_t diff_low = red_low - low(last_[0]);
    // Red going from 100 to 110 with an old green of 250 predicts 260, clamped to 255 before the
    // correction is added.
    const std::int32_t green_low =
        used & 0x04 ? corrected(2, clamp_byte(diff_low + low(last_[1]))) : low(last_[1]);
    // Blue is predicted to move by the mean of the red and green changes, rounded towards zero: -3
    // / 2 is -1, where a right shift would give -2 and lose step with the encoder.
    const std::int32_t blue_low =
        used & 0x10
            ? corrected(4, clamp_byte((diff_low + (green_low - low(last_[1]))) / 2 + low(last_[2])))
            : low(last_[2]);
    const std::int32_t diff_high = red_high - high(last_[0]);
    const std::int32_t green_high =
        used & 0x08 ? corrected(3, clamp_byte(diff_high + high(last_[1]))) : high(last_[1]);
    const std::int32_t blue_high =
        used & 0x20 ? corrected(5, clamp_byte((diff_high + (green_high - high(last_[1]))) / 2 +
                                              high(last_[2])))
                    : high(last_[2]);
    // Stored only now, as the predictions above need the old channels.
    last_ = {red, static_cast<std::uint16_t>((green_high << 8) | green_low),
             static_cast<std::uint16_t>((blue_high << 8) | blue_low)};
}

rgb12_v1_decoder::rgb12_v1_decoder() : ic_(8, 6) {}

void rgb12_v1_decoder::init(const std::byte* raw) {
    last_ = read_rgb(raw);
    used_.init(64);
    ic_.init();
}

void rgb12_v1_decoder::decode(arithmetic_decoder& decoder) {
    const std::uint32_t used = decoder.decode_symbol(used_);
    std::array<std::uint16_t, 3> next = last_;
    for (std::uint32_t j = 0; j < 6; ++j) {
        if (!(used & (1u << j)))
            continue;
        // Bit j stands for one byte of channel j / 2, the high one when j is odd: j = 3 is the
        // high byte of channel 1, so shift is 8.
        const std::uint32_t shift = (j & 1u) * 8;
        std::uint16_t& channel = next[j / 2];
        const auto old = static_cast<std::int32_t>((channel >> shift) & 0xFFu);
        const auto value = static_cast<std::uint32_t>(ic_.decompress(decoder, old, j)) & 0xFFu;
        channel = static_cast<std::uint16_t>((channel & ~(0xFFu << shift)) | (value << shift));
    }
    last_ = next;
}

} // namespace cloudthin::laz
