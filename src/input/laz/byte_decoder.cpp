#include "input/laz/byte_decoder.hpp"

#include "input/laz/chunk_damage.hpp"

namespace cloudthin::laz {
namespace {

void copy_bytes(const std::byte* raw, std::size_t count, std::vector<std::uint8_t>& to) {
    to.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        to[i] = std::to_integer<std::uint8_t>(raw[i]);
}

} // namespace

void byte_v2_decoder::init(const std::byte* raw, std::size_t count) {
    copy_bytes(raw, count, last_);
    models_.resize(count);
}

void byte_v2_decoder::decode(arithmetic_decoder& decoder) {
    for (std::size_t i = 0; i < last_.size(); ++i) {
        // The stream is checked before a model is set up, so that a record length the
        // compressed data cannot back never sets up a model for every byte it claims.
        if (!models_.is_ready(i) && decoder.overrun())
            throw chunk_damage(chunk_damage::cause::bytes_ended, "压缩数据提前结束");
        last_[i] = static_cast<std::uint8_t>(last_[i] + decoder.decode_symbol(models_.get(i, 256)));
    }
}

void byte_v1_decoder::init(const std::byte* raw, std::size_t count) {
    copy_bytes(raw, count, last_);
    ic_.configure(8, static_cast<std::uint32_t>(count));
}

void byte_v1_decoder::decode(arithmetic_decoder& decoder) {
    for (std::size_t i = 0; i < last_.size(); ++i)
        last_[i] = static_cast<std::uint8_t>(
            ic_.decompress(decoder, last_[i], static_cast<std::uint32_t>(i)));
}

} // namespace cloudthin::laz
