#include "thinning/voxel/word_radix_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// The radix sorts against a stable comparison sort, on counts that leave each of its four
// stretches a different length, keys of one to three passes, keys that repeat (neighbouring
// points), a pass whose digit every key shares, and lists long enough to be parted on their
// highest digit first, their parts sorted on one thread or several.

namespace cloudthin {
namespace {

std::vector<std::uint64_t> keys(std::size_t n, unsigned bits, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> out(n);
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    for (std::size_t i = 0; i < n; ++i)
        // Runs of equal and near keys, as points along a scan line give.
        out[i] = i % 5 == 0 || i == 0 ? random() & mask : (out[i - 1] + random() % 3) & mask;
    return out;
}

TEST(word_radix_sort, sorts_words_stably_on_their_key_bits) {
    for (const std::size_t n : {0, 1, 2, 3, 4, 5, 7, 13, 1000, 4099, 600'000})
        for (const unsigned bits : {1u, 9u, 11u, 12u, 23u, 33u}) {
            const unsigned index_bits = 20;
            std::vector<std::uint64_t> words = keys(n, bits, n * 64 + bits);
            for (std::size_t i = 0; i < n; ++i)
                words[i] = words[i] << index_bits | i;
            // Bits above the key stay out of the order; those below it (the index) too.
            std::vector<std::uint64_t> expected = words;
            std::stable_sort(expected.begin(), expected.end(),
                             [&](auto a, auto b) { return (a >> index_bits) < (b >> index_bits); });
            for (const unsigned threads : {1u, 3u}) {
                std::vector<std::uint64_t> sorted = words;
                std::vector<std::uint64_t> scratch;
                radix_sort_words(sorted, scratch, index_bits, bits, threads);
                EXPECT_EQ(sorted, expected)
                    << n << " words of " << bits << " key bits on " << threads << " threads";
            }
        }
}

TEST(word_radix_sort, moves_values_with_their_keys_in_pairs) {
    for (const std::size_t n : {0, 1, 6, 999, 4100, 300'000})
        for (const unsigned bits : {5u, 22u, 40u}) {
            const std::vector<std::uint64_t> k = keys(n, bits, n + bits);
            // A high digit every key shares: the pass for it moves nothing.
            std::vector<std::uint64_t> pairs;
            for (std::size_t i = 0; i < n; ++i) {
                pairs.push_back(k[i] | std::uint64_t{1} << (bits - 1));
                pairs.push_back(i);
            }
            std::vector<std::size_t> order(n);
            for (std::size_t i = 0; i < n; ++i)
                order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return pairs[2 * a] < pairs[2 * b];
            });
            std::vector<std::uint64_t> expected;
            for (const std::size_t i : order) {
                expected.push_back(pairs[2 * i]);
                expected.push_back(i);
            }
            for (const unsigned threads : {1u, 3u}) {
                std::vector<std::uint64_t> sorted = pairs;
                std::vector<std::uint64_t> scratch;
                radix_sort_pairs(sorted, scratch, bits, threads);
                EXPECT_EQ(sorted, expected)
                    << n << " pairs of " << bits << " key bits on " << threads << " threads";
            }
        }
}

} // namespace
} // namespace cloudthin
