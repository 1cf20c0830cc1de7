/*
 * Sorts records of up to four unsigned fields with radix_sort_in_place and expects the order
 * std::sort gives the same rows. The sort reaches the rows through a small adapter that tells it
 * how many fields there are and how wide each is. The layouts mix narrow, full-width and
 * zero-width fields.
 */
#include "thinning/radix_sort_in_place.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace cloudthin {
namespace {

using row = std::array<std::uint64_t, 4>; // the fields of one record, compared in order

// Holds the rows by reference, so the sort rearranges the caller's vector itself. get() returns a
// copy, which stays intact when set() overwrites the place it came from.
struct test_records {
    std::vector<row>& rows;
    std::vector<unsigned> bits;

    using value = row;
    std::size_t size() const { return rows.size(); }
    value get(std::size_t at) const { return rows[at]; }
    void set(std::size_t at, const value& v) { rows[at] = v; }
    unsigned field_count() const { return static_cast<unsigned>(bits.size()); }
    unsigned field_bits(unsigned field) const { return bits[field]; }
    std::uint64_t field(const value& v, unsigned field) const { return v[field]; }
};

// Fields drawn from a few values spread over their whole width, so that long runs agree on
// leading fields and every digit varies somewhere.
TEST(radix_sort_in_place, orders_by_the_fields_in_turn) {
    std::mt19937_64 generator(5);
    struct layout {
        std::vector<unsigned> bits;
        std::size_t n;
        std::size_t distinct;
    };
    for (const layout& l : {
             layout{{1}, 1000, 2},
             layout{{7}, 5000, 50},
             layout{{64}, 70000, 3000},
             layout{{0, 12}, 3000, 40},
             layout{{40, 25}, 100000, 20},
             layout{{11, 64, 3}, 70000, 6},
             layout{{20, 0, 33, 17}, 30000, 8},
             layout{{64, 64, 64, 64}, 20000, 3},
         }) {
        SCOPED_TRACE(::testing::Message() << "fields " << l.bits.size() << ", n " << l.n);
        std::vector<row> values(l.distinct, row{});
        for (row& v : values)
            for (std::size_t f = 0; f < l.bits.size(); ++f) {
                // The shift keeps the top b bits: for b = 7 it is by 57 and leaves 0 to 127. A
                // width of 0 would shift by 64, which is undefined for a 64-bit value, so it is
                // handled apart.
                const unsigned b = l.bits[f];
                v[f] = b == 0 ? 0 : generator() >> (64 - b);
            }
        std::vector<row> rows(l.n, row{});
        for (row& r : rows)
            for (std::size_t f = 0; f < l.bits.size(); ++f)
                r[f] = values[generator() % values.size()][f];
        // Fields beyond the layout stay zero, so comparing whole arrays orders by the layout's
        // fields alone. Equal rows are identical, so the result does not depend on stability.
        std::vector<row> expected = rows;
        std::sort(expected.begin(), expected.end());

        test_records records{rows, l.bits};
        radix_sort_in_place<test_records>::sort(records);
        EXPECT_TRUE(rows == expected);
    }
}

} // namespace
} // namespace cloudthin
