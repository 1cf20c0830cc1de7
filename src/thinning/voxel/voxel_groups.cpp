#include "thinning/voxel/voxel_groups.hpp"

#include "thinning/voxel/bit_fields.hpp"
#include "thinning/voxel/voxel_records.hpp"
#include "thinning/voxel/word_radix_sort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <utility>

namespace cloudthin {
namespace {

// The batch's voxel coordinates packed x highest, each axis as its offset from the batch's
// lowest: a batch of nearby points sorts on a few digits.
template <class visit>
void for_each_local_key(const voxel_coordinates& c, const unsigned (&bits)[3], visit&& f) {
    const std::int64_t* xs = c.axis(0);
    const std::int64_t* ys = c.axis(1);
    const std::int64_t* zs = c.axis(2);
    const auto& low = c.bounds().low;
    const unsigned x_shift = bits[1] + bits[2];
    const unsigned y_shift = bits[2];
    const auto offset = [](std::int64_t v, std::int64_t from) {
        return static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(from);
    };
    for (std::size_t i = 0; i < c.size(); ++i)
        f(i, shift_up(offset(xs[i], low[0]), x_shift) | shift_up(offset(ys[i], low[1]), y_shift) |
                 offset(zs[i], low[2]));
}

} // namespace

void voxel_groups::group(const voxel_coordinates& coordinates) {
    assert(coordinates.size() <= max_points);
    unsigned bits[3];
    unsigned total = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        bits[a] = coordinates.bounds().span_bits(a);
        total += bits[a];
    }
    if (total + index_bits <= 64)
        sort_packed(coordinates, bits);
    else
        sort_wide(coordinates);
}

// Local key and point number in one word, sorted on the key's digits from the lowest up: each
// pass keeps the order of equal digits, so a voxel's points stay in input order.
void voxel_groups::sort_packed(const voxel_coordinates& coordinates, const unsigned (&bits)[3]) {
    const std::size_t n = coordinates.size();
    items_.resize(n);
    for_each_local_key(coordinates, bits, [&](std::size_t i, std::uint64_t key) {
        items_[i] = key << index_bits | i;
    });
    radix_sort_words(items_, scratch_, index_bits, bits[0] + bits[1] + bits[2]);

    order_.resize(n);
    begins_.clear();
    constexpr std::uint64_t index_mask = (std::uint64_t{1} << index_bits) - 1;
    for (std::size_t j = 0; j < n; ++j) {
        if (j == 0 || (items_[j] ^ items_[j - 1]) > index_mask)
            begins_.push_back(static_cast<std::uint32_t>(j));
        order_[j] = static_cast<std::uint32_t>(items_[j] & index_mask);
    }
    begins_.push_back(static_cast<std::uint32_t>(n));
}

// Points spread so far apart that key and number do not share a word: a comparison sort of
// (voxel, number) pairs, which orders equal voxels by number.
void voxel_groups::sort_wide(const voxel_coordinates& coordinates) {
    const std::size_t n = coordinates.size();
    std::vector<std::pair<voxel_key, std::uint32_t>> pairs(n);
    for (std::size_t i = 0; i < n; ++i)
        pairs[i] = {{coordinates.at(0, i), coordinates.at(1, i), coordinates.at(2, i)},
                    static_cast<std::uint32_t>(i)};
    std::sort(pairs.begin(), pairs.end());
    order_.resize(n);
    begins_.clear();
    for (std::size_t j = 0; j < n; ++j) {
        if (j == 0 || pairs[j].first != pairs[j - 1].first)
            begins_.push_back(static_cast<std::uint32_t>(j));
        order_[j] = pairs[j].second;
    }
    begins_.push_back(static_cast<std::uint32_t>(n));
}

} // namespace cloudthin
