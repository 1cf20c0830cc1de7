#include "thinning/voxel/word_radix_sort.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace cloudthin {
namespace {

constexpr unsigned max_digit_bits = 11;

// Each pass moves four stretches of the items side by side, each stretch with heads of its own
// that start where the stretch before it ends for that digit, which keeps the sort stable.
// Neighbouring points mostly share the high digits of their keys, and one stretch alone would
// wait on the same head's increment item after item.
constexpr std::size_t stretches = 4;

// Items of `stride` words, sorted on bits of their first word; the other words move with it.
template <std::size_t stride>
void sort_items(std::vector<std::uint64_t>& items, std::vector<std::uint64_t>& scratch,
                unsigned low_bit, unsigned bits) {
    const unsigned passes = (bits + max_digit_bits - 1) / max_digit_bits;
    if (passes == 0)
        return;
    const std::size_t n = items.size() / stride;
    scratch.resize(items.size());
    const unsigned digit_bits = (bits + passes - 1) / passes;
    const std::uint64_t mask = (std::uint64_t{1} << digit_bits) - 1;
    const std::size_t radix = std::size_t{1} << digit_bits;
    // Stretch s is items s * length .. (s + 1) * length - 1, the last one shorter; all of them
    // have `together` items, which are taken side by side.
    const std::size_t length = (n + stretches - 1) / stretches;
    const std::size_t together = n - std::min(n, (stretches - 1) * length);
    std::array<std::size_t, stretches> begin{};
    std::array<std::size_t, stretches> end{};
    for (std::size_t s = 0; s < stretches; ++s) {
        begin[s] = std::min(n, s * length);
        end[s] = std::min(n, (s + 1) * length);
    }
    std::vector<std::size_t> heads(stretches * radix);
    for (unsigned pass = 0; pass < passes; ++pass) {
        const unsigned shift = low_bit + pass * digit_bits;
        const std::uint64_t* from = items.data();
        const auto digit = [&](std::size_t i) {
            return static_cast<std::size_t>((from[stride * i] >> shift) & mask);
        };
        std::fill(heads.begin(), heads.end(), 0);
        for (std::size_t i = 0; i < together; ++i)
            for (std::size_t s = 0; s < stretches; ++s)
                ++heads[s * radix + digit(begin[s] + i)];
        for (std::size_t s = 0; s < stretches; ++s)
            for (std::size_t i = begin[s] + together; i < end[s]; ++i)
                ++heads[s * radix + digit(i)];
        // A digit that every item has leaves the order as it is.
        bool moves = true;
        std::size_t start = 0;
        for (std::size_t d = 0; d < radix; ++d)
            for (std::size_t s = 0; s < stretches; ++s) {
                moves = moves && heads[s * radix + d] != n;
                start += std::exchange(heads[s * radix + d], start);
            }
        if (!moves)
            continue;
        std::uint64_t* to = scratch.data();
        const auto move = [&](std::size_t s, std::size_t i) {
            const std::size_t at = stride * heads[s * radix + digit(i)]++;
            for (std::size_t w = 0; w < stride; ++w)
                to[at + w] = from[stride * i + w];
        };
        for (std::size_t i = 0; i < together; ++i)
            for (std::size_t s = 0; s < stretches; ++s)
                move(s, begin[s] + i);
        for (std::size_t s = 0; s < stretches; ++s)
            for (std::size_t i = begin[s] + together; i < end[s]; ++i)
                move(s, i);
        items.swap(scratch);
    }
}

} // namespace

void radix_sort_words(std::vector<std::uint64_t>& words, std::vector<std::uint64_t>& scratch,
                      unsigned low_bit, unsigned bits) {
    sort_items<1>(words, scratch, low_bit, bits);
}

void radix_sort_pairs(std::vector<std::uint64_t>& pairs, std::vector<std::uint64_t>& scratch,
                      unsigned bits) {
    sort_items<2>(pairs, scratch, 0, bits);
}

} // namespace cloudthin
