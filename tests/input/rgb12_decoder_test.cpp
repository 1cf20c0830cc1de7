#include "input/laz/rgb12_decoder.hpp"

#include <gtest/gtest.h>

#include "laz_encoding/arithmetic_encoder.hpp"

#include <array>

namespace cloudthin::laz {
namespace {

using colour = std::array<std::uint16_t, 3>;

std::uint32_t byte_of(const colour& c, std::uint32_t j) { return (c[j / 2] >> (j % 2 * 8)) & 0xFF; }

// Version 1 (no file in the corpus has it): a flag per changed byte, then each changed byte
// against its old value in its own context, red low to blue high.
TEST(rgb12_v1_decoder, decodes_changed_bytes_in_order) {
    const colour first{0x1234, 0x5678, 0x9ABC};
    const colour points[] = {
        {0x1299, 0x5678, 0x9A00}, {0x0001, 0xFFFF, 0x7F80}, {0x0001, 0xFFFF, 0x7F80}};
    testing::test_encoder encoder;
    testing::test_symbol_model used(64);
    testing::test_integer_compressor ic(8, 6);
    colour last = first;
    for (const colour& p : points) {
        std::uint32_t changed = 0;
        for (std::uint32_t j = 0; j < 6; ++j)
            changed |= byte_of(p, j) != byte_of(last, j) ? 1u << j : 0;
        encoder.symbol(used, changed);
        for (std::uint32_t j = 0; j < 6; ++j)
            if (changed & (1u << j))
                ic.compress(encoder, static_cast<std::int32_t>(byte_of(last, j)),
                            static_cast<std::int32_t>(byte_of(p, j)), j);
        last = p;
    }
    const auto bytes = encoder.finish();

    std::array<std::byte, 6> raw;
    for (std::uint32_t j = 0; j < 6; ++j)
        raw[j] = static_cast<std::byte>(byte_of(first, j));
    rgb12_v1_decoder rgb;
    rgb.init(raw.data());
    arithmetic_decoder decoder;
    decoder.init(bytes);
    for (const colour& p : points) {
        rgb.decode(decoder);
        EXPECT_EQ(rgb.last(), p);
    }
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

} // namespace
} // namespace cloudthin::laz
