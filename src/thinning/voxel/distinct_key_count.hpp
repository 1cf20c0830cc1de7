#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin {

// About how many distinct keys a run of up to a few hundred thousand keys holds, from their
// hashes, with no sort: each hash sets one bit of a table that stays in the second-level cache,
// and the share of bits still clear tells how many distinct hashes fell into it (within a few
// per cent while the keys are at most a fifth of the bits).
class distinct_key_count {
  public:
    static constexpr unsigned index_bits = 20;
    static constexpr std::size_t bits = std::size_t{1} << index_bits;

    distinct_key_count() : words_(bits / 64) {}

    void add(std::uint64_t hash) {
        const std::size_t bit = static_cast<std::size_t>(hash >> (64 - index_bits));
        words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

    // The estimate for the hashes added since the last call; starts afresh.
    double take_estimate() {
        std::size_t set = 0;
        for (std::uint64_t& w : words_) {
            set += static_cast<std::size_t>(std::popcount(w));
            w = 0;
        }
        const double m = static_cast<double>(bits);
        if (set == bits)
            return m * std::log(m); // every bit taken: more than the table can tell
        return -m * std::log1p(-static_cast<double>(set) / m);
    }

  private:
    std::vector<std::uint64_t> words_;
};

} // namespace cloudthin
