#pragma once

#include <cstdint>
#include <vector>

#include "common/point_array.hpp"

namespace cloudthin {

using key_vector = std::vector<std::uint64_t, default_init_allocator<std::uint64_t>>;
template <class index_t> using index_vector = std::vector<index_t, default_init_allocator<index_t>>;

// Sorts keys ascending and permutes indices alongside, stably, looking only at the low
// key_bits bits (the others must be zero). Needs as much scratch memory as both inputs.
template <class index_t>
void radix_sort_pairs(key_vector& keys, index_vector<index_t>& indices, unsigned key_bits);

} // namespace cloudthin
