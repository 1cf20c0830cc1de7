#include "thinning/radix_sort_pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace cloudthin {
namespace {

// Keys drawn from a few distinct values across the whole width, so that ties are common and
// every digit varies; the result must match a stable comparison sort.
TEST(radix_sort_pairs, sorts_stably_at_every_key_width) {
    std::mt19937_64 generator(5);
    for (unsigned bits : {1u, 7u, 11u, 12u, 22u, 23u, 40u, 63u, 64u}) {
        SCOPED_TRACE(bits);
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        std::vector<std::uint64_t> values(50);
        for (std::uint64_t& value : values)
            value = generator() & mask;
        values.push_back(mask);
        values.push_back(0);

        constexpr std::uint32_t n = 5000;
        key_vector keys(n);
        index_vector<std::uint32_t> indices(n);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> expected(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            keys[i] = values[generator() % values.size()];
            indices[i] = i;
            expected[i] = {keys[i], i};
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        radix_sort_pairs(keys, indices, bits);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> actual(n);
        for (std::uint32_t i = 0; i < n; ++i)
            actual[i] = {keys[i], indices[i]};
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
} // namespace cloudthin
