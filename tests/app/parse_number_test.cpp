#include "app/parse_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace cloudthin {
namespace {

TEST(parse_number, reads_decimal_numbers_infinity_and_nan) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double smallest = std::numeric_limits<double>::denorm_min();
    struct row {
        std::string text;
        double value;
    };
    const row rows[] = {
        {"5", 5.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"0.5", 0.5},
        {"-5", -5.0},
        {"+5", 5.0},
        {"007", 7.0},
        {" \t\n\v\f\r1.5 \t\n\v\f\r", 1.5},
        {"\u00a02\u3000", 2.0},
        {"\u2007\u202f\u205f\u1680\u0085\u20283\u2029", 3.0},
        {"1E-3", 0.001},
        {"-1e3", -1000.0},
        {"2.5e+2", 250.0},
        {"1_000.5", 1000.5},
        {"1e1_0", 1e10},
        {"0_0.2_5", 0.25},
        {"\uff11\uff12", 12.0}, // full-width digits
        {"\u0663.\u0665", 3.5}, // Arabic-Indic digits
        {"1_\uff12", 12.0},     // underscores are judged after digits are mapped
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0}, // halfway: ties to even
        {"inf", inf},
        {"-Infinity", -inf},
        {" +iNF ", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e99999999999999999999", inf},
        {"4.9e-324", smallest},
        {"2.4703282292062328e-324", smallest}, // just above half of the smallest: rounds up
        {"2.4703282292062327e-324", 0.0},      // just below: rounds to zero
        {"1e-400", 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<double> value = parse_number(r.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, r.value);
        EXPECT_EQ(std::signbit(*value), std::signbit(r.value));
    }
}

TEST(parse_number, keeps_the_sign_of_zero_and_nan) {
    EXPECT_TRUE(std::signbit(parse_number("-0").value()));
    EXPECT_TRUE(std::signbit(parse_number("-1e-400").value()));
    EXPECT_FALSE(std::signbit(parse_number("0").value()));

    const double nan = parse_number("NaN").value();
    EXPECT_TRUE(std::isnan(nan));
    EXPECT_FALSE(std::signbit(nan));
    const double negative_nan = parse_number(" -nan ").value();
    EXPECT_TRUE(std::isnan(negative_nan));
    EXPECT_TRUE(std::signbit(negative_nan));
}

TEST(parse_number, rejects_everything_else) {
    const std::string rows[] = {
        "", " ", "\u3000", ".", "-", "+", "e5", ".e5", "1e", "1e+", "1e1.5", "1.2.3", "++1", "+-1",
        "- 1", "1 2", "1\u30002", "_1", "1_", "1__0", "1_.5", "1._5", "1_e5", "1e_5", "+_1", " _1",
        "1_ ", "in_f", "infin", "infinityy", "nan(1)", "nan1", "0x10", "0b1", "1f", "1,5", "abc",
        "\x1c"
        "1",                  // \x1c is Unicode white space, but around a number only tab to
                              // carriage return, space and non-ASCII spaces are trimmed
        "1\u200b",            // zero-width space is not white space
        "\uff15\uff0e\uff10", // full-width full stop is not a decimal point
        "\xff"
        "1",
        "1\xc3", // damaged UTF-8
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_number(text).has_value());
    }
}

} // namespace
} // namespace cloudthin
