#include "thinning/voxel/word_radix_sort.hpp"

#include <cstddef>
#include <utility>

namespace cloudthin {
namespace {

constexpr unsigned max_digit_bits = 11;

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
    std::vector<std::size_t> heads(passes * radix, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned pass = 0; pass < passes; ++pass)
            ++heads[pass * radix + ((items[stride * i] >> (low_bit + pass * digit_bits)) & mask)];
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::size_t* pass_heads = heads.data() + pass * radix;
        std::size_t start = 0;
        for (std::size_t d = 0; d < radix; ++d)
            start += std::exchange(pass_heads[d], start);
        const unsigned shift = low_bit + pass * digit_bits;
        const std::uint64_t* from = items.data();
        std::uint64_t* to = scratch.data();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = stride * pass_heads[(from[stride * i] >> shift) & mask]++;
            for (std::size_t w = 0; w < stride; ++w)
                to[at + w] = from[stride * i + w];
        }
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
