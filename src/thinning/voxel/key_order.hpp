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

// Puts a list of point records in ascending key order, equal keys in list order, so that each
// voxel's points keep their input order. Packed keys sort by radix on just the bits the list's
// keys span, with the position in the low bits of the same word when both fit, beside it
// otherwise; three-coordinate keys by a comparison sort of (key, position) pairs.
class key_order {
  public:
    // `points` has size() and operator[] giving point records; at most 2^32 of them. `sorted`
    // gets them in key order.
    template <class list, class record_t>
    void sort(const list& points, std::vector<record_t>& sorted) {
        using key_t = decltype(record_t::key);
        const std::size_t n = static_cast<std::size_t>(points.size());
        sorted.resize(n);
        if (n == 0)
            return;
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
                    sorted[i] = points[words_[i] & index_mask];
                return;
            }
            // The keys in one word, the positions in another that moves with it.
            words_.resize(2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                words_[2 * i] = points[i].key - low;
                words_[2 * i + 1] = i;
            }
            radix_sort_pairs(words_, scratch_, key_bits);
            for (std::size_t i = 0; i < n; ++i)
                sorted[i] = points[words_[2 * i + 1]];
            return;
        }
        std::vector<std::pair<key_t, std::uint32_t>> pairs(n);
        for (std::size_t i = 0; i < n; ++i)
            pairs[i] = {points[i].key, static_cast<std::uint32_t>(i)};
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t i = 0; i < n; ++i)
            sorted[i] = points[pairs[i].second];
    }

    // Gives the working space back.
    void release_scratch() {
        words_ = {};
        scratch_ = {};
    }

  private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> scratch_;
};

// Carries each voxel of `prefix` (sorted, one record a voxel) on with its points from `sorted`
// (in key order, each voxel's points in input order), and starts the voxels that have no sums yet
// from +0.0: `on_voxel` sees every voxel of both in key order.
template <class key_t, class visit>
void fold_points(const std::vector<voxel_sums<key_t>>& prefix,
                 const std::vector<point_record<key_t>>& sorted, visit&& on_voxel) {
    std::size_t p = 0;
    std::size_t j = 0;
    const std::size_t n = sorted.size();
    while (p < prefix.size() || j < n) {
        if (j == n || (p < prefix.size() && prefix[p].key < sorted[j].key)) {
            on_voxel(prefix[p++]);
            continue;
        }
        const key_t key = sorted[j].key;
        voxel_sums<key_t> sums{key, 0.0, 0.0, 0.0, 0};
        if (p < prefix.size() && prefix[p].key == key)
            sums = prefix[p++];
        for (; j < n && sorted[j].key == key; ++j)
            sums.add(sorted[j].x, sorted[j].y, sorted[j].z);
        on_voxel(sums);
    }
}

// The voxels `fold_points` gives: those of `prefix` and the other keys of `sorted`.
template <class key_t>
std::size_t folded_voxels(const std::vector<voxel_sums<key_t>>& prefix,
                          const std::vector<point_record<key_t>>& sorted) {
    std::size_t voxels = prefix.size();
    for (std::size_t j = 0, p = 0; j < sorted.size(); ++j) {
        const key_t& key = sorted[j].key;
        if (j > 0 && sorted[j - 1].key == key)
            continue;
        while (p < prefix.size() && prefix[p].key < key)
            ++p;
        voxels += p == prefix.size() || !(prefix[p].key == key);
    }
    return voxels;
}

} // namespace cloudthin
