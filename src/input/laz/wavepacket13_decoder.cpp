/*
 * Rebuilds the wave packet fields of successive points, each from the previous point's fields in
 * last_. init loads the first point from raw bytes and resets the models; each decode then reads
 * the fields in a fixed order, with the offset coded in one of four ways.
 */
#include "input/laz/wavepacket13_decoder.hpp"

#include "common/byte_reader.hpp"

namespace cloudthin::laz {
namespace {

// The casts keep all 32 bits, so float patterns and sizes from 2^31 up pass through the signed
// decompressor unchanged.
std::int32_t as_signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t as_unsigned(std::int32_t v) { return static_cast<std::uint32_t>(v); }

} // namespace

wavepacket13_decoder::wavepacket13_decoder()
    : offset_diff_(32, 1), size_(32, 1), return_point_(32, 1), xyz_(32, 3) {}

void wavepacket13_decoder::init(const std::byte* raw) {
    last_.descriptor_index = std::to_integer<std::uint8_t>(raw[0]);
    last_.offset = load_le<std::uint64_t>(raw + 1);
    last_.size = load_le<std::uint32_t>(raw + 9);
    last_.return_point = load_le<std::uint32_t>(raw + 13);
    for (std::size_t i = 0; i < 3; ++i)
        last_.xyz[i] = load_le<std::uint32_t>(raw + 17 + 4 * i);
    last_offset_diff_ = 0;
    last_offset_symbol_ = 0;
    descriptor_index_.init(256);
    for (auto& m : offset_kind_)
        m.init(4);
    offset_diff_.init();
    size_.init();
    return_point_.init();
    xyz_.init();
}

void wavepacket13_decoder::decode(arithmetic_decoder& decoder) {
    last_.descriptor_index = static_cast<std::uint8_t>(decoder.decode_symbol(descriptor_index_));
    // The kind of offset coding is modelled on the kind used for the previous point.
    last_offset_symbol_ = decoder.decode_symbol(offset_kind_[last_offset_symbol_]);
    switch (last_offset_symbol_) {
    case 0: // same offset
        break;
    case 1: // right after the previous packet
        // last_.size is still the previous packet's, as the new size is decoded after the switch:
        // offset 1000 and size 256 give 1256.
        last_.offset += last_.size;
        break;
    case 2:
        // Predicted from the last difference coded this way, which the other kinds leave as it
        // was. Sign extension before the unsigned addition lets -100 move the offset back.
        last_offset_diff_ = offset_diff_.decompress(decoder, last_offset_diff_, 0);
        last_.offset += static_cast<std::uint64_t>(static_cast<std::int64_t>(last_offset_diff_));
        break;
    default:
        last_.offset = decoder.read_int64();
        break;
    }
    last_.size = as_unsigned(size_.decompress(decoder, as_signed(last_.size), 0));
    last_.return_point =
        as_unsigned(return_point_.decompress(decoder, as_signed(last_.return_point), 0));
    for (std::uint32_t i = 0; i < 3; ++i)
        last_.xyz[i] = as_unsigned(xyz_.decompress(decoder, as_signed(last_.xyz[i]), i));
}

} // namespace cloudthin::laz
