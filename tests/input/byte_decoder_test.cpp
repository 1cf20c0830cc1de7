#include "input/laz/byte_decoder.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"

#include <vector>

namespace cloudthin::laz {
namespace {

std::vector<std::byte> as_bytes(const std::vector<std::uint8_t>& v) {
    std::vector<std::byte> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<std::byte>(v[i]);
    return out;
}

// Version 1 (no file in the corpus has it): every byte against its old value, context = position.
TEST(byte_v1_decoder, decodes_every_byte_in_its_context) {
    const std::vector<std::uint8_t> first{1, 2, 3};
    const std::vector<std::vector<std::uint8_t>> points{{255, 2, 128}, {0, 0, 0}, {0, 0, 0}};
    testing::test_encoder encoder;
    testing::test_integer_compressor ic(8, 3);
    std::vector<std::uint8_t> last = first;
    for (const auto& p : points) {
        for (std::uint32_t i = 0; i < 3; ++i)
            ic.compress(encoder, last[i], p[i], i);
        last = p;
    }
    const auto bytes = encoder.finish();

    byte_v1_decoder extra;
    extra.init(as_bytes(first).data(), first.size());
    arithmetic_decoder decoder;
    decoder.init(bytes);
    for (const auto& p : points) {
        extra.decode(decoder);
        EXPECT_EQ(extra.last(), p);
    }
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

// Each byte's first symbol costs about one compressed byte, so a record length the stream cannot
// back fails as soon as the stream ends, before a model is built for every claimed byte.
TEST(byte_v2_decoder, stops_at_the_end_of_a_short_stream) {
    const std::vector<std::byte> raw(60000);
    const std::vector<std::byte> stream(64, std::byte{0x5A});
    byte_v2_decoder extra;
    extra.init(raw.data(), raw.size());
    arithmetic_decoder decoder;
    decoder.init(stream);
    EXPECT_THROW(extra.decode(decoder), error);
    EXPECT_EQ(decoder.consumed(), stream.size());
}

} // namespace
} // namespace cloudthin::laz
