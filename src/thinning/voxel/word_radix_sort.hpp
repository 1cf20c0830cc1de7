#pragma once

#include <cstdint>
#include <vector>

namespace cloudthin {

// Sorts `words` ascending on their bits low_bit .. low_bit + bits - 1, keeping the order of words
// equal there: a least-significant-digit radix sort.
// `scratch` is working space (resized as needed); `words` holds the result. A long list is
// sorted on up to `threads` threads, the calling one included.
void radix_sort_words(std::vector<std::uint64_t>& words, std::vector<std::uint64_t>& scratch,
                      unsigned low_bit, unsigned bits, unsigned threads = 1);

// The same for pairs of words, (key, value) side by side in `pairs`, sorted on the key's low
// `bits` bits; the values move with their keys.
void radix_sort_pairs(std::vector<std::uint64_t>& pairs, std::vector<std::uint64_t>& scratch,
                      unsigned bits, unsigned threads = 1);

} // namespace cloudthin
