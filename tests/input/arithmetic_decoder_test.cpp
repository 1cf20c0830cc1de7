#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "input/laz/integer_decompressor.hpp"
#include "support/laz_test_encoder.hpp"

namespace cloudthin::laz {
namespace {

TEST(arithmetic_decoder, reports_overrun_past_the_stream) {
    const std::array<std::byte, 2> bytes{std::byte{0x12}, std::byte{0x34}};
    arithmetic_decoder decoder;
    decoder.init(bytes);
    EXPECT_TRUE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(), 2u);
}

// Raw values of more than 19 bits are coded as their low 16 bits and then the rest.
TEST(arithmetic_decoder, reads_raw_bits_of_every_width) {
    struct row {
        std::uint32_t bits;
        std::uint32_t value;
    };
    const row rows[] = {{1, 1},           {8, 0xA5},      {16, 0xBEEF},     {19, 0x7FFFF},
                        {20, 0xABCDE},    {24, 0x123456}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF},
                        {32, 0x80000001}, {32, 0}};
    testing::test_encoder encoder;
    for (const row& r : rows)
        encoder.bits(r.value, r.bits);
    const auto bytes = encoder.finish();

    arithmetic_decoder decoder;
    decoder.init(bytes);
    for (const row& r : rows)
        EXPECT_EQ(decoder.read_bits(r.bits), r.value) << r.bits << " bits";
    EXPECT_FALSE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

} // namespace
} // namespace cloudthin::laz
