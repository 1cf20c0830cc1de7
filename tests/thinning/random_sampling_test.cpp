#include "thinning/random_sampling.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <map>
#include <vector>

#include "common/error.hpp"
#include "thinning/thinning_points.hpp"

namespace cloudthin {
namespace {

using testing::numbered_points;

constexpr double inf = std::numeric_limits<double>::infinity();

// The input positions of the kept rows (numbered_points stores them in x), or a failure when a
// row is not an input row or the rows are out of input order.
::testing::AssertionResult kept_positions(const point_array& kept, std::size_t n,
                                          std::vector<std::size_t>& positions) {
    const point_array all = numbered_points(n);
    positions.clear();
    for (const point_xyz& p : kept) {
        const auto at = static_cast<std::size_t>(p.x);
        if (p.x < 0 || at >= n || !(all[at] == p))
            return ::testing::AssertionFailure()
                   << "row (" << p.x << ", " << p.y << ", " << p.z << ") is not an input row";
        if (!positions.empty() && at <= positions.back())
            return ::testing::AssertionFailure()
                   << "row " << at << " follows row " << positions.back();
        positions.push_back(at);
    }
    return ::testing::AssertionSuccess();
}

TEST(random_sampling, keeps_the_requested_number_of_rows_in_input_order) {
    struct row {
        std::size_t n;
        double param;
        std::size_t kept;
    };
    random_generator generator(7);
    for (row r : {
             row{10, 0.25, 2}, // 2.5 truncated
             row{10, 0.01, 1}, // at least one
             row{10, 0.1, 1},
             row{10, 0.5, 5},
             row{100, 0.29, 28}, // 100 * 0.29 is 28.999999999999996 in double
             row{10, 1, 10},     // the full fraction, not a count of one
             row{10, 1.5, 1},
             row{10, 2, 2},
             row{10, 9.99, 9},
             row{10, 20, 10},
             row{10, 1e300, 10},
             row{10, 0, 10},
             row{10, -3, 10},
             row{10, -inf, 10},
             row{0, 0.5, 0},
             row{0, 5, 0},
             row{1, 0.01, 1},
         }) {
        SCOPED_TRACE(::testing::Message() << "n=" << r.n << " param=" << r.param);
        const point_array kept = random_sampling(numbered_points(r.n), r.param, generator);
        EXPECT_EQ(kept.size(), r.kept);
        std::vector<std::size_t> positions;
        EXPECT_TRUE(kept_positions(kept, r.n, positions));
    }
}

TEST(random_sampling, yields_an_ordered_subset_of_the_input) {
    random_generator generator(11);
    for (std::size_t n : {2ul, 3ul, 17ul, 100ul, 1000ul})
        for (double param : {0.001, 0.3, 0.9, 2.0, 7.0, 999.0}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " param=" << param);
            std::vector<std::size_t> positions;
            for (int draw = 0; draw < 20; ++draw)
                ASSERT_TRUE(kept_positions(random_sampling(numbered_points(n), param, generator), n,
                                           positions));
        }
}

TEST(random_sampling, makes_every_subset_equally_likely) {
    struct row {
        std::size_t n;
        double param;
        std::size_t subsets;   // n choose keep_count
        double chi_square_max; // the 0.1 % tail for subsets - 1 degrees of freedom
    };
    random_generator generator(2024);
    for (row r : {row{5, 0.4, 10, 27.88}, row{6, 3, 20, 43.82}}) {
        SCOPED_TRACE(::testing::Message() << "n=" << r.n << " param=" << r.param);
        constexpr int draws_per_subset = 2000;
        const int draws = draws_per_subset * static_cast<int>(r.subsets);
        std::map<std::vector<std::size_t>, int> seen;
        std::vector<std::size_t> positions;
        for (int draw = 0; draw < draws; ++draw) {
            ASSERT_TRUE(kept_positions(random_sampling(numbered_points(r.n), r.param, generator),
                                       r.n, positions));
            ++seen[positions];
        }
        ASSERT_EQ(seen.size(), r.subsets);
        double chi_square = 0;
        for (const auto& [subset, count] : seen) {
            const double gap = count - draws_per_subset;
            chi_square += gap * gap / draws_per_subset;
        }
        EXPECT_LT(chi_square, r.chi_square_max);
    }
}

TEST(random_sampling, rejects_a_count_of_infinity_or_nan) {
    random_generator generator(1);
    for (double param : {inf, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(param);
        EXPECT_THROW(random_sampling(numbered_points(10), param, generator), error);
    }
}

} // namespace
} // namespace cloudthin
