/*
 * Compares the text format_shortest_decimal gives for a table of doubles with the exact string
 * expected, one independent row at a time, on both sides of each switch between plain and exponent
 * notation and at the extremes of the type.
 */
#include "thinning/format_shortest_decimal.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace cloudthin {
namespace {

TEST(format_shortest_decimal, writes_the_shortest_round_trip_form) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        double value;
        const char* text;
    };
    // Plain notation is expected from 0.0001 to just below 1e16, with ".0" added to whole numbers;
    // outside that the exponent has a sign and at least two digits, so 0.00001 gives 1e-05. Zero
    // keeps its sign, nan loses it.
    for (row r : {
             row{5, "5.0"},
             row{0.2, "0.2"},
             row{2.9, "2.9"},
             row{-2.5, "-2.5"},
             row{10000, "10000.0"},
             row{0.0001, "0.0001"},
             row{0.00012345, "0.00012345"},
             row{0.00001, "1e-05"},
             row{1.2345e-5, "1.2345e-05"},
             row{-1e-7, "-1e-07"},
             row{1e15, "1000000000000000.0"},
             row{9999999999999998.0, "9999999999999998.0"},
             row{123456789012345.6, "123456789012345.6"},
             row{1e16, "1e+16"},
             row{1.5e16, "1.5e+16"},
             row{1e300, "1e+300"},
             row{1.7976931348623157e308, "1.7976931348623157e+308"},
             row{5e-324, "5e-324"},
             row{0.1 + 0.2, "0.30000000000000004"},
             row{0.0, "0.0"},
             row{-0.0, "-0.0"},
             row{inf, "inf"},
             row{-inf, "-inf"},
             row{nan, "nan"},
             row{-nan, "nan"},
         }) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(format_shortest_decimal(r.value), r.text);
    }
}

} // namespace
} // namespace cloudthin
