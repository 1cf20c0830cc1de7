/*
 * Checks which rows uniform sampling keeps, for ordinary, oversized and non-positive steps, and
 * that it reads its input lazily but completely. A counting stream feeds the stage in several
 * block sizes, so a step that straddles a block edge must give the same rows as one large block.
 */
#include "thinning/uniform_sampling.hpp"

#include <gtest/gtest.h>

#include "thinning/thinning_points.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace cloudthin {
namespace {

using testing::block_sizes;
using testing::collect;
using testing::input_reads;
using testing::numbered_points;
using testing::watched_stream;

TEST(uniform_sampling, keeps_the_rows_at_multiples_of_the_step) {
    // The largest step there is: adding it to any position past 0 would overflow, yet row 0 alone
    // must be kept.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    struct row {
        std::size_t n;
        std::int64_t step;
        std::vector<std::size_t> kept;
    };
    for (const row& r : {
             row{10, 3, {0, 3, 6, 9}},
             row{10, 2, {0, 2, 4, 6, 8}},
             row{11, 5, {0, 5, 10}},
             row{10, 9, {0, 9}},
             row{10, 10, {0}},
             row{10, 11, {0}},
             row{10, huge, {0}},
             row{1, 7, {0}},
             row{0, 5, {}},
             row{4, 1, {0, 1, 2, 3}},
             row{4, 0, {0, 1, 2, 3}},
             row{4, -3, {0, 1, 2, 3}},
             row{4, std::numeric_limits<std::int64_t>::min(), {0, 1, 2, 3}},
         })
        for (std::size_t block : block_sizes) {
            SCOPED_TRACE(::testing::Message()
                         << "n=" << r.n << " step=" << r.step << " block=" << block);
            const point_array all = numbered_points(r.n);
            point_array expected;
            for (std::size_t i : r.kept)
                expected.push_back(all[i]);
            input_reads reads;
            const auto kept =
                uniform_sampling(std::make_unique<watched_stream>(all, block, reads), r.step);
            // Has to come before collect, which does the reading. collect also compares the
            // announced size with the points yielded, so for 10 rows and step 3 the stage must
            // announce 4.
            EXPECT_EQ(reads.calls, 0) << "points read before the first block was asked for";
            EXPECT_EQ(collect(*kept), expected);
            // Every input point is read, so a damaged end of the input is still noticed.
            EXPECT_EQ(reads.points, r.n);
        }
}

TEST(uniform_sampling, passes_the_input_on_when_there_is_nothing_to_do) {
    for (std::int64_t step : {1, 0, -3}) {
        auto input = testing::stream_of(numbered_points(5), 2);
        // Taken before the move empties input; equality then shows that the very same stream came
        // back, not a wrapper.
        point_stream* const original = input.get();
        EXPECT_EQ(uniform_sampling(std::move(input), step).get(), original);
    }
}

} // namespace
} // namespace cloudthin
