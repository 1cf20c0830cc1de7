#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "input/laz/arithmetic_decoder.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"

namespace cloudthin::laz {
namespace {

using testing::test_bit_model;
using testing::test_encoder;
using testing::test_symbol_model;

// Skewed symbols, as coded data has: long enough for many updates and for count halving.
std::vector<std::uint32_t> skewed_symbols(std::uint32_t symbols, std::size_t count) {
    std::mt19937 random(symbols);
    std::geometric_distribution<std::uint32_t> draw(0.3);
    std::vector<std::uint32_t> out(count);
    for (auto& s : out)
        s = std::min(draw(random), symbols - 1);
    return out;
}

// The models must follow the format's update schedule exactly, table or not: a stream coded
// with an independent model decodes symbol for symbol and ends where it was cut.
TEST(adaptive_models, decode_what_the_format_schedule_codes) {
    for (const std::uint32_t symbols : {2u, 6u, 16u, 17u, 33u, 64u, 256u, 516u, 2048u}) {
        SCOPED_TRACE(symbols);
        const auto expected = skewed_symbols(symbols, 40000);
        test_encoder encoder;
        test_symbol_model coded(symbols);
        for (const std::uint32_t s : expected)
            encoder.symbol(coded, s);
        const auto bytes = encoder.finish();

        arithmetic_decoder decoder;
        decoder.init(bytes);
        symbol_model model(symbols);
        std::size_t mismatches = 0;
        for (const std::uint32_t s : expected)
            mismatches += decoder.decode_symbol(model) != s;
        EXPECT_EQ(mismatches, 0u);
        EXPECT_FALSE(decoder.overrun());
        EXPECT_EQ(decoder.consumed(), bytes.size());
    }
}

TEST(adaptive_models, bit_model_follows_the_format_schedule) {
    std::mt19937 random(7);
    std::bernoulli_distribution draw(0.8);
    std::vector<std::uint32_t> expected(40000);
    for (auto& b : expected)
        b = draw(random) ? 1 : 0;
    test_encoder encoder;
    test_bit_model coded;
    for (const std::uint32_t b : expected)
        encoder.bit(coded, b);
    const auto bytes = encoder.finish();

    arithmetic_decoder decoder;
    decoder.init(bytes);
    bit_model model;
    std::size_t mismatches = 0;
    for (const std::uint32_t b : expected)
        mismatches += decoder.decode_bit(model) != b;
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(decoder.consumed(), bytes.size());
}

} // namespace
} // namespace cloudthin::laz
