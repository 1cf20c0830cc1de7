#include "input/laz/integer_decompressor.hpp"

#include <gtest/gtest.h>

#include "laz_encoding/arithmetic_encoder.hpp"

#include <climits>

namespace cloudthin::laz {
namespace {

using testing::test_encoder;
using testing::test_integer_compressor;

// Magnitude class k and corrector mapping, worked out by hand from the format's rules: k = 0
// holds correctors 0 and 1, class k holds [-(2^k - 1), -2^(k-1)] and [2^(k-1) + 1, 2^k]; above
// k = 8 the low k - 8 bits are raw (split when over 19); k = 32 is -2^31 alone. Narrow ICs wrap.
TEST(integer_decompressor, maps_classes_and_correctors) {
    struct row {
        std::uint32_t bits;
        std::int32_t prediction;
        std::int32_t real;
        std::uint32_t k;
    };
    const row rows[] = {
        {32, 100, 100, 0},
        {32, 100, 101, 0},
        {32, 100, 99, 1},
        {32, 100, 102, 1},
        {32, 0, -255, 8},
        {32, 0, 256, 8},
        {32, 0, 257, 9},
        {32, 5, 5 - 600000, 20},
        {32, 0, 1 << 27, 27},
        {32, 0, -(1 << 27) - 12345, 28},
        {32, 0, INT32_MAX, 31},
        {32, 0, -INT32_MAX, 31},
        {32, INT32_MAX, INT32_MIN, 0},    // corrector 1 wraps past the top
        {32, 0, INT32_MIN, 32},           // the only corrector of class 32
        {32, 1000, 1000 + INT32_MIN, 32}, // ... added with wrap-around
        {16, 65535, 1, 1},                // +2 wraps to the bottom
        {16, 0, 65535, 1},                // -1 wraps to the top
        {16, 40000, 7000, 15},
        {8, 250, 3, 4},
        {8, 3, 250, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << r.bits << " bits, " << r.prediction << " -> " << r.real);
        test_encoder encoder;
        test_integer_compressor compressor(r.bits, 2);
        compressor.compress(encoder, r.prediction, r.real, 1);
        encoder.bits(0xBEEF, 16); // must follow right after: nothing extra may be read
        const auto bytes = encoder.finish();

        arithmetic_decoder decoder;
        decoder.init(bytes);
        integer_decompressor ic(r.bits, 2);
        EXPECT_EQ(ic.decompress(decoder, r.prediction, 1), r.real);
        EXPECT_EQ(ic.k(), r.k);
        EXPECT_EQ(decoder.read_bits(16), 0xBEEFu);
        EXPECT_EQ(decoder.consumed(), bytes.size());
    }
}

// Contexts keep their own class models, correctors share theirs, and a new chunk starts over.
TEST(integer_decompressor, keeps_contexts_apart_and_resets) {
    const std::int32_t values[] = {7, -3, 7, 1 << 20, 7, -3, 0, 65};
    test_encoder encoder;
    for (int chunk = 0; chunk < 2; ++chunk) {
        test_integer_compressor compressor(32, 3);
        for (std::uint32_t i = 0; i < std::size(values); ++i)
            compressor.compress(encoder, 0, values[i], i % 3);
    }
    const auto bytes = encoder.finish();

    arithmetic_decoder decoder;
    decoder.init(bytes);
    integer_decompressor ic(32, 3);
    for (int chunk = 0; chunk < 2; ++chunk) {
        ic.init();
        for (std::uint32_t i = 0; i < std::size(values); ++i)
            EXPECT_EQ(ic.decompress(decoder, 0, i % 3), values[i])
                << "chunk " << chunk << ", " << i;
    }
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

} // namespace
} // namespace cloudthin::laz
