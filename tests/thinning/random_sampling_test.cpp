/*
 * Checks random_sampling on numbered points, whose x gives their input position, so that each kept
 * row can be traced back to where it came from. The tests cover how the parameter sets the number
 * kept, the order of the output, how evenly subsets are drawn, repeatability from a seed, and the
 * parameters that are refused. Most of them build a stream, collect the sample and pass it to
 * kept_positions. Watched streams count the reads, which shows when the input is touched.
 */
#include "thinning/random_sampling.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "thinning/thinning_points.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace cloudthin {
namespace {

using testing::block_sizes;
using testing::collect;
using testing::input_reads;
using testing::numbered_points;
using testing::stream_of;
using testing::watched_stream;

constexpr double inf = std::numeric_limits<double>::infinity();

// The generator is taken by reference, so a caller can draw again from where the last sample left
// it, or compare its state afterwards.
point_array sample(std::size_t n, double param, random_generator& generator,
                   std::size_t block = 65536) {
    return collect(*random_sampling(stream_of(numbered_points(n), block), param, generator));
}

// The input positions of the kept rows (numbered_points stores them in x), or a failure when a
// row is not an input row or the rows are out of input order.
::testing::AssertionResult kept_positions(const point_array& kept, std::size_t n,
                                          std::vector<std::size_t>& positions) {
    const point_array all = numbered_points(n);
    positions.clear();
    for (const point_xyz& p : kept) {
        const auto at = static_cast<std::size_t>(p.x);
        // The range is tested before all[at] is indexed. The whole point is compared, so a row
        // with the right x but a changed y or z fails too.
        if (p.x < 0 || at >= n || !(all[at] == p))
            return ::testing::AssertionFailure()
                   << "row (" << p.x << ", " << p.y << ", " << p.z << ") is not an input row";
        // Positions must rise strictly, which rejects a row kept twice as well as one out of
        // order.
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
         })
        for (std::size_t block : block_sizes) {
            SCOPED_TRACE(::testing::Message()
                         << "n=" << r.n << " param=" << r.param << " block=" << block);
            input_reads reads;
            const auto kept = random_sampling(
                std::make_unique<watched_stream>(numbered_points(r.n), block, reads), r.param,
                generator);
            // The size is asked for before any block, so it has to be known without reading a
            // point; the count of calls checked next depends on this order.
            EXPECT_EQ(kept->size(), r.kept);
            EXPECT_EQ(reads.calls, 0) << "points read before the first block was asked for";
            std::vector<std::size_t> positions;
            EXPECT_TRUE(kept_positions(collect(*kept), r.n, positions));
            // Every input point is read, so a damaged end of the input is still noticed.
            EXPECT_EQ(reads.points, r.n);
        }
}

TEST(random_sampling, yields_an_ordered_subset_of_the_input) {
    random_generator generator(11);
    for (std::size_t n : {2ul, 3ul, 17ul, 100ul, 1000ul})
        for (double param : {0.001, 0.3, 0.9, 2.0, 7.0, 999.0}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " param=" << param);
            std::vector<std::size_t> positions;
            // The draws share one generator, so each starts from the state the previous one left.
            // Blocks of 3 do not divide 17, 100 or 1000, so those inputs end in a short block.
            for (int draw = 0; draw < 20; ++draw)
                ASSERT_TRUE(kept_positions(sample(n, param, generator, 3), n, positions));
        }
}

// Draws many samples and applies a chi-square test to how often each subset appears. Keeping 2 of
// 5 rows gives 10 subsets and 3 of 6 gives 20, few enough to count each one. The fixed seed makes
// the outcome repeatable.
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
            ASSERT_TRUE(kept_positions(sample(r.n, r.param, generator, 2), r.n, positions));
            ++seen[positions];
        }
        // A subset that was never drawn has no entry in the map and would add nothing to the sum
        // below, so the number of subsets is checked first.
        ASSERT_EQ(seen.size(), r.subsets);
        double chi_square = 0;
        for (const auto& [subset, count] : seen) {
            // Each subset is expected 2000 times; one seen 2100 times has a gap of 100 and adds
            // 10000 / 2000 = 5 to the sum.
            const double gap = count - draws_per_subset;
            chi_square += gap * gap / draws_per_subset;
        }
        EXPECT_LT(chi_square, r.chi_square_max);
    }
}

// The seed alone decides the subset: whatever blocks the input comes in, the same seed keeps the
// same points and takes the same words from the generator, and other seeds keep others.
TEST(random_sampling, a_seed_gives_the_same_subset_for_every_block_size) {
    struct row {
        std::size_t n;
        double param;
        std::size_t keep_count;
    };
    // The inputs of 70000 and 200000 points exceed the largest block of 65536, so even that size
    // splits them.
    for (row r : {row{1000, 0.3, 300}, row{1000, 999, 999}, row{70000, 0.001, 70},
                  row{70000, 0.9, 63000}, row{5, 1.5, 1}, row{200000, 3, 3}}) {
        std::vector<point_array> subsets;
        for (std::uint64_t seed : {1u, 7u, 2024u}) {
            SCOPED_TRACE(::testing::Message()
                         << "n=" << r.n << " param=" << r.param << " seed=" << seed);
            random_generator first(seed);
            // Blocks of a single point give the reference that every other block size is compared
            // with.
            const point_array subset = sample(r.n, r.param, first, 1);
            EXPECT_EQ(subset.size(), r.keep_count);
            for (std::size_t block : {2ul, 3ul, 7ul, 64ul, 1000ul, 65536ul}) {
                SCOPED_TRACE(::testing::Message() << "block=" << block);
                random_generator again(seed);
                EXPECT_EQ(sample(r.n, r.param, again, block), subset);
                // Equal states mean that both runs took the same words, so whatever draws from the
                // generator next is not affected by the block size either.
                EXPECT_TRUE(again == first) << "the generator was used differently";
            }
            subsets.push_back(subset);
        }
        // Among C(5, 1) = 5 subsets three seeds may meet; among the others they all but cannot.
        if (r.n > 5) {
            EXPECT_NE(subsets[0], subsets[1]);
            EXPECT_NE(subsets[1], subsets[2]);
            EXPECT_NE(subsets[0], subsets[2]);
        }
    }
}

TEST(random_sampling, passes_the_input_on_when_it_keeps_everything) {
    random_generator generator(3);
    for (double param : {0.0, -inf, 1.0, 10.0, 1e300}) {
        SCOPED_TRACE(param);
        auto input = stream_of(numbered_points(10), 4);
        // The address is noted before the move, which leaves input null. Comparing addresses shows
        // that the very same stream comes back, not a wrapper or a copy with equal points.
        point_stream* const original = input.get();
        EXPECT_EQ(random_sampling(std::move(input), param, generator).get(), original);
    }
}

TEST(random_sampling, rejects_a_count_of_infinity_or_nan_before_reading) {
    random_generator generator(1);
    // Positive infinity is refused although 1e300 is accepted as a count and negative infinity
    // keeps everything.
    for (double param : {inf, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(param);
        input_reads reads;
        EXPECT_THROW(
            random_sampling(std::make_unique<watched_stream>(numbered_points(10), 3, reads), param,
                            generator),
            error);
        // The exception has to come from the call itself, with no block of the input asked for.
        EXPECT_EQ(reads.calls, 0);
    }
}

} // namespace
} // namespace cloudthin
