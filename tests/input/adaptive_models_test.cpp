#include <gtest/gtest.h>

#include "input/laz/arithmetic_decoder.hpp"
#include "laz_encoding/arithmetic_encoder.hpp"

#include <cstddef>
#include <random>
#include <span>
#include <vector>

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

// The decoding rules read plainly, over the test models: the symbol by a linear search in
// scaled distribution values, the bit by cases, renormalisation a byte at a time, zeros past
// the end of the bytes.
class plain_decoder {
  public:
    explicit plain_decoder(std::span<const std::byte> bytes) : bytes_(bytes) {
        for (int i = 0; i < 4; ++i)
            value_ = (value_ << 8) | next_byte();
    }

    std::uint32_t symbol(test_symbol_model& m) {
        const std::uint32_t unit = length_ >> 15;
        std::uint32_t s = 0;
        while (s + 1 < m.symbols && unit * m.distribution[s + 1] <= value_)
            ++s;
        const std::uint32_t x = unit * m.distribution[s];
        const std::uint32_t y = s + 1 == m.symbols ? length_ : unit * m.distribution[s + 1];
        value_ -= x;
        length_ = y - x;
        renormalise();
        m.count(s);
        return s;
    }

    std::uint32_t bit(test_bit_model& m) {
        const std::uint32_t x = m.bit0_prob * (length_ >> 13);
        std::uint32_t b = 0;
        if (value_ < x) {
            length_ = x;
        } else {
            b = 1;
            value_ -= x;
            length_ -= x;
        }
        renormalise();
        m.count(b);
        return b;
    }

    std::size_t consumed() const { return next_; }

  private:
    std::uint32_t next_byte() {
        return next_ < bytes_.size() ? std::to_integer<std::uint32_t>(bytes_[next_++]) : 0;
    }

    void renormalise() {
        while (length_ < (1u << 24)) {
            value_ = (value_ << 8) | next_byte();
            length_ <<= 8;
        }
    }

    std::span<const std::byte> bytes_;
    std::size_t next_ = 0;
    std::uint32_t value_ = 0;
    std::uint32_t length_ = 0xFFFFFFFFu;
};

// Any bytes decode as the plain rules read them, for alphabets with and without a lookup table
// and bits in between: every interval, the last symbol's rounding tail included, and the zeros
// past the end of the stream.
TEST(adaptive_models, decode_any_bytes_as_the_plain_rules) {
    std::mt19937 random(5);
    std::vector<std::byte> bytes(1200);
    for (auto& b : bytes)
        b = static_cast<std::byte>(random() & 0xFF);
    for (const std::uint32_t symbols :
         {2u, 3u, 4u, 5u, 8u, 11u, 15u, 16u, 17u, 33u, 64u, 128u, 256u, 516u, 2048u}) {
        SCOPED_TRACE(symbols);
        arithmetic_decoder decoder;
        decoder.init(bytes);
        symbol_model model(symbols);
        bit_model bit;
        plain_decoder expected(bytes);
        test_symbol_model expected_model(symbols);
        test_bit_model expected_bit;
        std::size_t mismatches = 0;
        for (int i = 0; i < 12000; ++i) {
            if (i % 3 == 0)
                mismatches += decoder.decode_bit(bit) != expected.bit(expected_bit);
            else
                mismatches += decoder.decode_symbol(model) != expected.symbol(expected_model);
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_TRUE(decoder.overrun());
        EXPECT_EQ(decoder.consumed(), expected.consumed());
    }
}

} // namespace
} // namespace cloudthin::laz
