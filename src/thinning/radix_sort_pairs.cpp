#include "thinning/radix_sort_pairs.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

namespace cloudthin {
namespace {

// 2^11 counters per digit stay in L1 while a pass scatters; fewer, wider digits mean fewer
// passes over memory.
constexpr unsigned max_digit_bits = 11;

} // namespace

template <class index_t>
void radix_sort_pairs(key_vector& keys, index_vector<index_t>& indices, unsigned key_bits) {
    assert(keys.size() == indices.size());
    assert(key_bits <= 64);
    const std::size_t n = keys.size();
    if (key_bits == 0 || n < 2)
        return;
    const unsigned passes = (key_bits + max_digit_bits - 1) / max_digit_bits;
    const unsigned digit_bits = (key_bits + passes - 1) / passes;
    const std::size_t radix = std::size_t{1} << digit_bits;
    const std::uint64_t mask = radix - 1;

    // One read of the keys counts the digits of every pass.
    std::vector<std::size_t> counts(passes * radix);
    for (const std::uint64_t key : keys)
        for (unsigned pass = 0; pass < passes; ++pass)
            ++counts[pass * radix + ((key >> (pass * digit_bits)) & mask)];

    key_vector scratch_keys;
    index_vector<index_t> scratch_indices;
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::size_t* offsets = counts.data() + pass * radix;
        if (std::find(offsets, offsets + radix, n) != offsets + radix)
            continue; // every key has the same digit here: the pass would change nothing
        std::size_t total = 0;
        for (std::size_t digit = 0; digit < radix; ++digit)
            total += std::exchange(offsets[digit], total);
        if (scratch_keys.empty()) {
            scratch_keys.resize(n);
            scratch_indices.resize(n);
        }
        const unsigned shift = pass * digit_bits;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t to = offsets[(keys[i] >> shift) & mask]++;
            scratch_keys[to] = keys[i];
            scratch_indices[to] = indices[i];
        }
        keys.swap(scratch_keys);
        indices.swap(scratch_indices);
    }
}

template void radix_sort_pairs(key_vector&, index_vector<std::uint32_t>&, unsigned);
template void radix_sort_pairs(key_vector&, index_vector<std::uint64_t>&, unsigned);

} // namespace cloudthin
