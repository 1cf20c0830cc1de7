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
    if (models_.size() < count)
        models_.resize(count);
    ready_ = 0;
}

void byte_v2_decoder::decode(arithmetic_decoder& decoder) {
    const std::size_t count = last_.size();
    if (ready_ < count) {
        // The chunk's second point is the first to use the models, all of them, in order.
        for (; ready_ < count; ++ready_) {
            if (decoder.overrun())
                throw chunk_damage(chunk_damage::cause::bytes_ended, "压缩数据提前结束");
            models_[ready_].init(256);
            last_[ready_] =
                static_cast<std::uint8_t>(last_[ready_] + decoder.decode_symbol(models_[ready_]));
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        last_[i] = static_cast<std::uint8_t>(last_[i] + decoder.decode_symbol(models_[i]));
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
