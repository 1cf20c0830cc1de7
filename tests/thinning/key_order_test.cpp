#include "thinning/voxel/key_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Three-coordinate keys are sorted as (key, position) pairs; a long list is cut into ranges
// sorted side by side. Whatever the threads, the order must be a stable sort's: equal keys in
// position order, including keys that repeat across the cuts.

namespace cloudthin {
namespace {

std::vector<voxel_key> repeating_keys(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<voxel_key> keys(n);
    for (voxel_key& k : keys) {
        // About 4 000 distinct keys, negative coordinates among them: each repeats hundreds of
        // times, scattered over the whole list.
        k.ix = static_cast<std::int64_t>(random() % 50) - 25;
        k.iy = static_cast<std::int64_t>(random() % 40) - (std::int64_t{1} << 40);
        k.iz = static_cast<std::int64_t>(random() % 2);
    }
    return keys;
}

TEST(key_order, sorts_three_coordinate_keys_stably_on_any_number_of_threads) {
    for (const std::size_t n : {0, 1, 2, 1000, 1'200'000}) {
        const std::vector<voxel_key> keys = repeating_keys(n, n);
        std::vector<std::size_t> expected(n);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        for (const unsigned threads : {1u, 2u, 3u, 4u}) {
            key_order<voxel_key> order;
            order.sort(
                n, [&](voxel_key* out) { std::copy(keys.begin(), keys.end(), out); }, threads);
            order.with_sorted([&](const auto& sorted) {
                ASSERT_EQ(sorted.size(), n);
                for (std::size_t r = 0; r < n; ++r) {
                    ASSERT_EQ(sorted.position(r), expected[r])
                        << "rank " << r << " of " << n << " on " << threads << " threads";
                    ASSERT_EQ(sorted.key(r), keys[expected[r]]);
                }
            });
        }
    }
}

} // namespace
} // namespace cloudthin
