/*
 * Tests format_fixed6, which writes a double with six decimals. A table pins edge cases by hand,
 * snprintf checks a huge value, and about half a million generated values are compared with
 * std::to_chars. The tests all read the result through the fixed6 helper, so they check both the
 * characters and the returned end of the text.
 */
#include "pcd/format_fixed6.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace cloudthin {
namespace {

// The buffer needs no terminating zero, because the string is bounded by what format_fixed6
// returns.
std::string fixed6(double value) {
    char text[fixed6_max_chars];
    return std::string(text, format_fixed6(text, value));
}

TEST(format_fixed6, writes_edge_values) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        double value;
        const char* text;
    };
    // Ties are judged on the exact binary value: 0.0078125 is 7812.5 millionths and goes to the
    // even 7812, while 0.0234375 is 23437.5 and goes to 23438. A negative value that rounds to
    // zero keeps its sign, but nan is written without one.
    const row rows[] = {
        {100.123456789, "100.123457"},
        {0.0078125, "0.007812"}, // exact ties go to the even sixth digit
        {0.0234375, "0.023438"},
        {-0.0234375, "-0.023438"},
        {-0.0000001, "-0.000000"},
        {-0.0, "-0.000000"},
        {0.0, "0.000000"},
        {5e-7, "0.000000"}, // the double lies just below the tie
        {1.5e-6, "0.000002"},
        {0.9999995, "1.000000"}, // rounding carries into the integer part
        {999999.9999995, "999999.999999"},
        {std::numeric_limits<double>::denorm_min(), "0.000000"},
        {-std::numeric_limits<double>::min(), "-0.000000"},
        {431250.123, "431250.123000"},
        {-5412345.678, "-5412345.678000"},
        {123.4565, "123.456500"},
        {std::ldexp(1.0, 44) - std::ldexp(1.0, -9), "17592186044415.998047"},
        {std::ldexp(1.0, 44), "17592186044416.000000"},
        {1e20, "100000000000000000000.000000"},
        {1e23, "99999999999999991611392.000000"},
        {nan, "nan"},
        {-nan, "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(fixed6(r.value), r.text);
    }
}

TEST(format_fixed6, writes_every_digit_of_huge_values) {
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.6f", 1e300);
    EXPECT_EQ(fixed6(1e300), expected);
    // The longest text fills the buffer exactly: a sign, 309 integer digits, the point and six
    // decimals make 317 characters.
    EXPECT_EQ(fixed6(-std::numeric_limits<double>::max()).size(), fixed6_max_chars);
}

// Values spread over every way the formatter can go wrong: all exponents near and inside the
// integer-arithmetic range, rounding boundaries and their neighbours, exact ties, integers,
// powers of two and ten, and survey-like coordinates.
std::vector<double> make_hard_values() {
    // The fixed seed yields the same values on each run, so a mismatch can be reproduced.
    std::mt19937_64 random(20240611);
    std::vector<double> values;
    auto add_with_neighbours = [&](double v) {
        // The target 2 * v + 1 lies above v even for v = 0, where the neighbour is the smallest
        // subnormal. For 2^1023 it overflows to infinity, which still points upwards.
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 2 * v + 1)}) {
            values.push_back(w);
            values.push_back(-w);
        }
    };
    constexpr std::uint64_t fraction_mask = (1ull << 52) - 1;
    for (int i = 0; i < 150'000; ++i) {
        // Gives exponents from -90 to 59.
        const std::uint64_t biased_exponent = 1023 - 90 + random() % 150;
        const std::uint64_t bits =
            (random() & (1ull << 63)) | (biased_exponent << 52) | (random() & fraction_mask);
        values.push_back(std::bit_cast<double>(bits));
    }
    for (int i = 0; i < 20'000; ++i) {
        const double v = std::bit_cast<double>(random());
        if (std::isfinite(v))
            values.push_back(v);
        // With the exponent bits cleared, the result is a subnormal or a zero of either sign.
        values.push_back(std::bit_cast<double>(random() & ((1ull << 63) | fraction_mask)));
    }
    for (int i = 0; i < 15'000; ++i) {
        const double micro_units = static_cast<double>(random() % 10'000'000'000'000ull);
        // The half is added exactly, but the division rounds, so these values mostly fall just
        // beside a tie.
        add_with_neighbours((micro_units + 0.5) / 1e6);
    }
    // The doubles exactly halfway between two six-decimal figures are the odd multiples of 1/128.
    for (int i = 0; i < 15'000; ++i)
        add_with_neighbours(static_cast<double>((random() % (1ull << 50)) | 1) / 128);
    // The limit runs from 2 to 2^53, so each integer converts to double exactly.
    for (int i = 0; i < 10'000; ++i)
        add_with_neighbours(static_cast<double>(random() % (1ull << (1 + i % 53))));
    for (int e = -1074; e <= 1023; ++e)
        add_with_neighbours(std::ldexp(1.0, e));
    for (int e = -30; e <= 30; ++e)
        add_with_neighbours(std::pow(10.0, e));
    for (int i = 0; i < 20'000; ++i) {
        const double step = static_cast<double>(random() % 100'000'000);
        values.push_back(0.001 * step + 431000.0);
        values.push_back(0.01 * step + 5412000.0);
        values.push_back(0.001 * step - 50.0);
    }
    return values;
}

TEST(format_fixed6, agrees_with_to_chars_on_hard_values) {
    const std::vector<double> values = make_hard_values();
    // Guards against a generator that yields too little, which would let the comparison pass
    // without testing much.
    ASSERT_GT(values.size(), 300'000u);
    std::size_t mismatches = 0;
    for (double v : values) {
        char expected[fixed6_max_chars];
        const char* expected_end =
            std::to_chars(expected, expected + sizeof expected, v, std::chars_format::fixed, 6).ptr;
        const std::string actual = fixed6(v);
        if (actual == std::string_view(expected, expected_end))
            continue;
        // Details are printed for the first ten mismatches only; the final check reports the
        // total.
        if (++mismatches <= 10)
            ADD_FAILURE() << std::hexfloat << v << ": " << actual << " expected "
                          << std::string_view(expected, expected_end);
    }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
} // namespace cloudthin
