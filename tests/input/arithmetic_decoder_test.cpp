#include <gtest/gtest.h>

#include "input/laz/byte_window.hpp"
#include "input/laz/integer_decompressor.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"
#include "support/recording_source.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Through a window the stream decodes the same whatever the piece size, counts what it consumed
// from the window's start, and reads nothing at or past the limit: there it feeds zeros.
TEST(arithmetic_decoder, reads_the_same_through_windows_of_any_piece_size) {
    // Values of 1 to 32 bits: every width of raw read, so renormalising takes 0 to 3 bytes.
    auto width = [](std::uint32_t i) { return 32 - i % 32; };
    auto value = [&](std::uint32_t i) {
        return width(i) == 32 ? i * 0x9E3779B9u : (i * 0x9E3779B9u) & ((1u << width(i)) - 1);
    };
    testing::test_encoder encoder;
    for (std::uint32_t i = 0; i < 40; ++i)
        encoder.bits(value(i), width(i));
    const auto stream = encoder.finish();
    // The stream at offset 3 of the source, with bytes before and after it.
    std::vector<std::byte> bytes(3, std::byte{0xEE});
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    bytes.resize(bytes.size() + 8, std::byte{0xEE});
    const testing::recording_source source(bytes);
    const std::uint64_t start = 3;
    const std::uint64_t limit = start + stream.size();

    for (std::size_t piece_size = byte_window::min_piece_size; piece_size <= stream.size() + 1;
         ++piece_size) {
        SCOPED_TRACE(piece_size);
        source.furthest_end = 0;
        byte_window window(piece_size);
        window.open(source, start, limit);
        arithmetic_decoder decoder;
        decoder.init(window);
        for (std::uint32_t i = 0; i < 40; ++i)
            ASSERT_EQ(decoder.read_bits(width(i)), value(i)) << "value " << i;
        EXPECT_FALSE(decoder.overrun());
        EXPECT_EQ(decoder.consumed(), stream.size());
        EXPECT_LE(source.furthest_end, limit);
        EXPECT_LE(source.longest_view, piece_size);
    }

    // A limit two bytes into the stream: the decoder wants more and gets zeros.
    byte_window window(byte_window::min_piece_size);
    window.open(source, start, start + 2);
    arithmetic_decoder decoder;
    decoder.init(window);
    EXPECT_TRUE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(), 2u);
}

} // namespace
} // namespace cloudthin::laz
