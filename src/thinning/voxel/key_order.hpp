#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "thinning/voxel/voxel_records.hpp"
#include "thinning/voxel/word_radix_sort.hpp"

namespace cloudthin {

// The positions of a list of point records in ascending key order, equal keys in list order, so
// that each voxel's points keep their input order. Packed keys sort as one word with the
// position in the low bits, by radix on just the bits the list's keys span; keys spread too far
// for that, and three-coordinate keys, by a comparison sort of (key, position) pairs.
class key_order {
  public:
    // `points` has size() and operator[] giving point records; at most 2^32 of them.
    template <class list> const std::vector<std::uint32_t>& sort(const list& points) {
        using key_t = std::remove_cvref_t<decltype(points[0].key)>;
        const std::size_t n = static_cast<std::size_t>(points.size());
        order_.resize(n);
        if (n == 0)
            return order_;
        if constexpr (std::is_same_v<key_t, std::uint64_t>) {
            std::uint64_t low = points[0].key;
            std::uint64_t high = low;
            for (std::size_t i = 1; i < n; ++i) {
                low = std::min(low, points[i].key);
                high = std::max(high, points[i].key);
            }
            const auto key_bits = static_cast<unsigned>(std::bit_width(high - low));
            const auto index_bits = static_cast<unsigned>(std::bit_width(n - 1));
            if (key_bits + index_bits <= 64) {
                words_.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    words_[i] = (points[i].key - low) << index_bits | i;
                radix_sort_words(words_, scratch_, index_bits, key_bits);
                const std::uint64_t index_mask = (std::uint64_t{1} << index_bits) - 1;
                for (std::size_t i = 0; i < n; ++i)
                    order_[i] = static_cast<std::uint32_t>(words_[i] & index_mask);
                return order_;
            }
        }
        std::vector<std::pair<key_t, std::uint32_t>> pairs(n);
        for (std::size_t i = 0; i < n; ++i)
            pairs[i] = {points[i].key, static_cast<std::uint32_t>(i)};
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t i = 0; i < n; ++i)
            order_[i] = pairs[i].second;
        return order_;
    }

    // Gives the working space back, keeping the order.
    void release_scratch() {
        words_ = {};
        scratch_ = {};
    }

  private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> scratch_;
    std::vector<std::uint32_t> order_;
};

// Carries each voxel of `prefix` (sorted, one record a voxel) on with its points from `points`,
// taken in `order`, and starts the voxels that have no sums yet from +0.0: `out` gets every voxel
// of both in key order. `on_voxel` sees each finished voxel as it is appended.
template <class key_t, class list, class visit>
void fold_points(const std::vector<voxel_sums<key_t>>& prefix, const list& points,
                 const std::vector<std::uint32_t>& order, visit&& on_voxel) {
    std::size_t p = 0;
    std::size_t j = 0;
    const std::size_t n = order.size();
    while (p < prefix.size() || j < n) {
        voxel_sums<key_t> sums;
        if (j == n || (p < prefix.size() && prefix[p].key < points[order[j]].key)) {
            on_voxel(prefix[p++]);
            continue;
        }
        const key_t key = points[order[j]].key;
        if (p < prefix.size() && prefix[p].key == key)
            sums = prefix[p++];
        else
            sums = {key, 0.0, 0.0, 0.0, 0};
        for (; j < n && points[order[j]].key == key; ++j) {
            const auto& r = points[order[j]];
            sums.add(r.x, r.y, r.z);
        }
        on_voxel(sums);
    }
}

} // namespace cloudthin
