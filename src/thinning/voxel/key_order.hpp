#pragma once

#include "common/overwritten_vector.hpp"
#include "common/point_array.hpp"
#include "common/shared_work.hpp"
#include "thinning/voxel/voxel_records.hpp"
#include "thinning/voxel/word_radix_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace cloudthin {

// Puts the positions of a list of points in ascending order of their voxel keys, equal keys in
// list order, so that each voxel's points keep their input order; the points themselves stay
// where they are. Packed keys sort by radix on just the bits the list's keys span, with the
// position in the low bits of the same word when both fit, beside it otherwise;
// three-coordinate keys by a comparison sort of (key, position) pairs.
template <class key_t> class key_order {
    static constexpr bool packed = std::is_same_v<key_t, std::uint64_t>;

  public:
    // Sorts positions 0 .. n - 1 (at most 2^32 of them) by their keys, which
    // `write_keys(key_t* out)` writes, n of them in position order; a long list on up to
    // `threads` threads.
    template <class key_writer>
    void sort(std::size_t n, key_writer&& write_keys, unsigned threads = 1) {
        n_ = n;
        if (n == 0)
            return;
        if constexpr (packed) {
            words_.resize(n);
            write_keys(words_.data());
            // The passes over the keys before the sort go in pieces, shared out when there are
            // threads: a file out of core holds millions of points.
            const std::size_t pieces = (n + words_a_piece - 1) / words_a_piece;
            const auto in_pieces = [&](auto&& work) {
                share_work(threads, pieces, [&](std::size_t k, std::size_t) {
                    work(k * words_a_piece, std::min(n, (k + 1) * words_a_piece));
                });
            };
            std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(pieces);
            in_pieces([&](std::size_t first, std::size_t end) {
                std::uint64_t piece_low = words_[first];
                std::uint64_t piece_high = piece_low;
                for (std::size_t i = first; i < end; ++i) {
                    piece_low = std::min(piece_low, words_[i]);
                    piece_high = std::max(piece_high, words_[i]);
                }
                ranges[first / words_a_piece] = {piece_low, piece_high};
            });
            std::uint64_t low = ranges[0].first;
            std::uint64_t high = ranges[0].second;
            for (const auto& [piece_low, piece_high] : ranges) {
                low = std::min(low, piece_low);
                high = std::max(high, piece_high);
            }
            low_ = low;
            const auto key_bits = static_cast<unsigned>(std::bit_width(high - low));
            index_bits_ = static_cast<unsigned>(std::bit_width(n - 1));
            paired_ = key_bits + index_bits_ > 64;
            if (!paired_) {
                in_pieces([&](std::size_t first, std::size_t end) {
                    for (std::size_t i = first; i < end; ++i)
                        words_[i] = (words_[i] - low) << index_bits_ | i;
                });
                radix_sort_words(words_, scratch_, index_bits_, key_bits, threads);
                return;
            }
            // The keys in one word, the positions in another that moves with it.
            scratch_.resize(2 * n);
            in_pieces([&](std::size_t first, std::size_t end) {
                for (std::size_t i = first; i < end; ++i) {
                    scratch_[2 * i] = words_[i] - low;
                    scratch_[2 * i + 1] = i;
                }
            });
            words_.swap(scratch_);
            radix_sort_pairs(words_, scratch_, key_bits, threads);
        } else {
            overwritten_vector<voxel_key> keys(n);
            write_keys(keys.data());
            pairs_.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                pairs_[i] = {keys[i], static_cast<std::uint32_t>(i)};
            keys = {};
            sort_pairs(threads);
        }
    }

    // Calls `use(sorted)` with a view of the last sort: sorted.size(), and for each rank r in
    // key order sorted.key(r) and sorted.position(r).
    template <class visit> decltype(auto) with_sorted(visit&& use) const {
        if constexpr (packed) {
            if (paired_)
                return use(paired_view{words_.data(), n_, low_});
            return use(word_view{words_.data(), n_, low_, index_bits_,
                                 (std::uint64_t{1} << index_bits_) - 1});
        } else {
            return use(pair_view{pairs_.data(), n_});
        }
    }

    // Gives the working space back.
    void release_scratch() {
        words_ = {};
        scratch_ = {};
        pairs_ = {};
    }

  private:
    static constexpr std::size_t words_a_piece = std::size_t{1} << 18;
    // A list of pairs is halved into ranges sorted side by side only while each half keeps at
    // least this many, as many as a piece of packed keys above.
    static constexpr std::size_t least_pairs_a_range = std::size_t{1} << 18;

    // No two pairs are equal (the positions differ), so any way of sorting them gives the same
    // order. A long list is cut into ranges of ascending keys, each range's pairs below the
    // next one's, by selecting the pair at each range's middle, and the ranges are sorted side
    // by side: on as many threads as there are, with no room beyond the list.
    void sort_pairs(unsigned threads) {
        std::vector<std::size_t> bounds{0, pairs_.size()};
        const std::size_t most_ranges = std::bit_floor(std::max(threads, 1u));
        while (bounds.size() - 1 < most_ranges &&
               pairs_.size() / (bounds.size() - 1) >= 2 * least_pairs_a_range) {
            std::vector<std::size_t> halved(2 * bounds.size() - 1);
            for (std::size_t r = 0; r + 1 < bounds.size(); ++r) {
                halved[2 * r] = bounds[r];
                halved[2 * r + 1] = bounds[r] + (bounds[r + 1] - bounds[r]) / 2;
            }
            halved.back() = bounds.back();
            share_work(threads, bounds.size() - 1, [&](std::size_t r, std::size_t) {
                std::nth_element(pairs_.begin() + static_cast<std::ptrdiff_t>(halved[2 * r]),
                                 pairs_.begin() + static_cast<std::ptrdiff_t>(halved[2 * r + 1]),
                                 pairs_.begin() + static_cast<std::ptrdiff_t>(halved[2 * r + 2]));
            });
            bounds.swap(halved);
        }
        share_work(threads, bounds.size() - 1, [&](std::size_t r, std::size_t) {
            std::sort(pairs_.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                      pairs_.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]));
        });
    }

    struct word_view {
        const std::uint64_t* words;
        std::size_t n;
        std::uint64_t low;
        unsigned index_bits;
        std::uint64_t index_mask;
        std::size_t size() const { return n; }
        std::uint64_t key(std::size_t r) const { return (words[r] >> index_bits) + low; }
        std::size_t position(std::size_t r) const {
            return static_cast<std::size_t>(words[r] & index_mask);
        }
    };
    struct paired_view {
        const std::uint64_t* words;
        std::size_t n;
        std::uint64_t low;
        std::size_t size() const { return n; }
        std::uint64_t key(std::size_t r) const { return words[2 * r] + low; }
        std::size_t position(std::size_t r) const {
            return static_cast<std::size_t>(words[2 * r + 1]);
        }
    };
    struct pair_view {
        const std::pair<voxel_key, std::uint32_t>* pairs;
        std::size_t n;
        std::size_t size() const { return n; }
        const voxel_key& key(std::size_t r) const { return pairs[r].first; }
        std::size_t position(std::size_t r) const { return pairs[r].second; }
    };

    std::size_t n_ = 0;
    std::uint64_t low_ = 0;
    unsigned index_bits_ = 0;
    bool paired_ = false;
    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> scratch_;
    std::vector<std::pair<voxel_key, std::uint32_t>> pairs_; // three-coordinate keys only
};

// How many points ahead of the one being added the sums ask for theirs.
inline constexpr std::size_t fetch_ahead = 16;

// Where point `i` of a list lies in memory: in the list itself, or where the list keeps it.
template <class point_list> const void* address_of(const point_list& points, std::size_t i) {
    if constexpr (requires { points.address(i); })
        return points.address(i);
    else
        return &points[i];
}

// Carries each voxel of `prefix` (sorted, one record a voxel) on with its points, which are
// `points[sorted.position(r)]` in key order (each voxel's in input order), and starts the voxels
// that have no sums yet from +0.0: `on_voxel` sees every voxel of both in key order.
template <class prefix_list, class sorted_view, class point_list, class visit>
void fold_points(const prefix_list& prefix, const sorted_view& sorted, const point_list& points,
                 visit&& on_voxel) {
    using sums_t = typename prefix_list::value_type;
    std::size_t p = 0;
    std::size_t j = 0;
    const std::size_t n = sorted.size();
    while (p < prefix.size() || j < n) {
        if (j == n || (p < prefix.size() && prefix[p].key < sorted.key(j))) {
            on_voxel(prefix[p++]);
            continue;
        }
        const auto key = sorted.key(j);
        sums_t sums{key, 0.0, 0.0, 0.0, 0};
        if (p < prefix.size() && prefix[p].key == key)
            sums = prefix[p++];
        for (; j < n && sorted.key(j) == key; ++j) {
            // The points lie in input order, scattered over the list: ask for one ahead.
            if (j + fetch_ahead < n)
                __builtin_prefetch(address_of(points, sorted.position(j + fetch_ahead)));
            const point_xyz q = points[sorted.position(j)];
            sums.add(q.x, q.y, q.z);
        }
        on_voxel(sums);
    }
}

// The voxels `fold_points` gives: those of `prefix` and the other keys of `sorted`.
template <class prefix_list, class sorted_view>
std::size_t folded_voxels(const prefix_list& prefix, const sorted_view& sorted) {
    std::size_t voxels = prefix.size();
    for (std::size_t j = 0, p = 0; j < sorted.size(); ++j) {
        const auto key = sorted.key(j);
        if (j > 0 && sorted.key(j - 1) == key)
            continue;
        while (p < prefix.size() && prefix[p].key < key)
            ++p;
        voxels += p == prefix.size() || !(prefix[p].key == key);
    }
    return voxels;
}

// Ranks `first` .. `first + n - 1` of a sorted view, as a view of their own.
template <class sorted_view> struct sorted_range {
    const sorted_view& all;
    std::size_t first;
    std::size_t n;
    std::size_t size() const { return n; }
    decltype(auto) key(std::size_t r) const { return all.key(first + r); }
    std::size_t position(std::size_t r) const { return all.position(first + r); }
};

// `prefix` and `sorted` cut at up to `pieces` - 1 keys into pieces that fold apart, no voxel in
// two pieces: piece k holds the ranks sorted_bounds[k] .. sorted_bounds[k + 1] - 1 and the
// prefix's voxels prefix_bounds[k] .. prefix_bounds[k + 1] - 1.
struct folding_pieces {
    std::vector<std::size_t> sorted_bounds{0};
    std::vector<std::size_t> prefix_bounds{0};

    template <class prefix_list, class sorted_view>
    folding_pieces(const prefix_list& prefix, const sorted_view& sorted, std::size_t pieces) {
        const std::size_t n = sorted.size();
        for (std::size_t k = 1; k < pieces; ++k) {
            std::size_t r = k * n / pieces;
            while (r > 0 && r < n && sorted.key(r - 1) == sorted.key(r))
                ++r;
            if (r <= sorted_bounds.back() || r == n)
                continue;
            const auto cut = sorted.key(r);
            const auto at =
                std::lower_bound(prefix.begin(), prefix.end(), cut,
                                 [](const auto& v, const auto& key) { return v.key < key; });
            sorted_bounds.push_back(r);
            prefix_bounds.push_back(static_cast<std::size_t>(at - prefix.begin()));
        }
        sorted_bounds.push_back(n);
        prefix_bounds.push_back(prefix.size());
    }

    std::size_t size() const { return sorted_bounds.size() - 1; }

    // Piece k of `prefix` and of `sorted`.
    template <class prefix_t>
    std::span<const prefix_t> prefix_of(std::size_t k, std::span<const prefix_t> all) const {
        return all.subspan(prefix_bounds[k], prefix_bounds[k + 1] - prefix_bounds[k]);
    }
    template <class sorted_view>
    sorted_range<sorted_view> sorted_of(std::size_t k, const sorted_view& all) const {
        return {all, sorted_bounds[k], sorted_bounds[k + 1] - sorted_bounds[k]};
    }
};

} // namespace cloudthin
