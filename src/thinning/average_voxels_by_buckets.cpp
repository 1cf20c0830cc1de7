#include "thinning/average_voxels_by_buckets.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "common/large_allocator.hpp"

namespace cloudthin {
namespace {

using word_vector = std::vector<std::uint64_t, large_allocator<std::uint64_t>>;
template <class index_t> using index_vector = std::vector<index_t, large_allocator<index_t>>;

// The leading digit splits the cloud into buckets of a few thousand points, small enough to
// finish sorting in cache; 2^11 write streams still fit the caches while it does.
constexpr unsigned max_bucket_bits = 11;
constexpr unsigned max_digit_bits = 11;

// Stable LSD radix sort of words by their bits [shift, shift + bits), through scratch arrays of
// at least n; `carried`, when not null, is permuted alongside.
template <class index_t>
void sort_by_bits(std::uint64_t* words, index_t* carried, std::size_t n,
                  std::uint64_t* scratch_words, index_t* scratch_carried, unsigned shift,
                  unsigned bits) {
    if (bits == 0 || n < 2)
        return;
    const unsigned passes = (bits + max_digit_bits - 1) / max_digit_bits;
    const unsigned digit_bits = (bits + passes - 1) / passes;
    const std::size_t radix = std::size_t{1} << digit_bits;
    const std::uint64_t mask = radix - 1;
    std::size_t offsets[std::size_t{1} << max_digit_bits];
    for (unsigned pass = 0; pass < passes; ++pass) {
        const unsigned at = shift + pass * digit_bits;
        std::fill_n(offsets, radix, 0);
        for (std::size_t i = 0; i < n; ++i)
            ++offsets[(words[i] >> at) & mask];
        std::size_t total = 0;
        for (std::size_t d = 0; d < radix; ++d)
            total += std::exchange(offsets[d], total);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t to = offsets[(words[i] >> at) & mask]++;
            scratch_words[to] = words[i];
            if (carried != nullptr)
                scratch_carried[to] = carried[i];
        }
        std::swap(words, scratch_words);
        std::swap(carried, scratch_carried);
    }
    if (passes % 2 == 0)
        return;
    // The result is in the scratch arrays: copy it back to the caller's, which the scratch
    // pointers now name.
    std::copy_n(words, n, scratch_words);
    if (carried != nullptr)
        std::copy_n(carried, n, scratch_carried);
}

// After the scatter each bucket holds, in input order, the rest of each point's key (its low
// bits) and the point's input position. Both share one word when they fit; otherwise the
// positions sit in an array beside the words.
template <class index_t> class bucket_words {
  public:
    bucket_words(std::size_t n, unsigned low_bits)
        : low_bits_(low_bits), shift_(static_cast<unsigned>(std::bit_width(n - 1))),
          packed_(low_bits + shift_ <= 64), words_(n) {
        if (!packed_) {
            shift_ = 0;
            positions_.resize(n);
        }
        position_mask_ = (std::uint64_t{1} << shift_) - 1;
    }

    void place(std::size_t to, std::uint64_t low, std::size_t position) {
        if (packed_) {
            words_[to] = low << shift_ | position;
            return;
        }
        words_[to] = low;
        positions_[to] = static_cast<index_t>(position);
    }

    // Sorts each bucket by the low key bits; stability keeps each voxel in input order.
    void sort_buckets(const std::vector<std::size_t>& starts) {
        if (low_bits_ == 0)
            return;
        std::size_t largest = 0;
        for (std::size_t b = 0; b + 1 < starts.size(); ++b)
            largest = std::max(largest, starts[b + 1] - starts[b]);
        word_vector scratch_words(largest);
        index_vector<index_t> scratch_positions(packed_ ? 0 : largest);
        for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
            const std::size_t at = starts[b];
            sort_by_bits(words_.data() + at, packed_ ? nullptr : positions_.data() + at,
                         starts[b + 1] - at, scratch_words.data(),
                         packed_ ? nullptr : scratch_positions.data(), shift_, low_bits_);
        }
    }

    // Equal within a bucket exactly for points of one voxel.
    std::uint64_t voxel(std::size_t at) const { return words_[at] >> shift_; }
    std::size_t position(std::size_t at) const {
        return packed_ ? words_[at] & position_mask_ : positions_[at];
    }

  private:
    unsigned low_bits_;
    unsigned shift_; // of the low key bits above the position, 0 when apart
    bool packed_;
    std::uint64_t position_mask_;
    word_vector words_;
    index_vector<index_t> positions_;
};

template <class index_t>
point_array average_by_buckets(const point_array& points, const voxel_grid& grid) {
    const std::size_t n = points.size();
    const unsigned low_bits = grid.key_bits() - std::min(grid.key_bits(), max_bucket_bits);
    const std::uint64_t low_mask = (std::uint64_t{1} << low_bits) - 1; // low_bits <= 53
    const std::size_t bucket_count = std::size_t{1} << (grid.key_bits() - low_bits);

    // Keys, and the size of each bucket.
    word_vector keys(n);
    std::vector<std::size_t> starts(bucket_count + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = grid.key(points[i]);
        ++starts[(keys[i] >> low_bits) + 1];
    }
    for (std::size_t b = 0; b < bucket_count; ++b)
        starts[b + 1] += starts[b];

    // Into buckets, stably.
    bucket_words<index_t> words(n, low_bits);
    {
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            words.place(next[keys[i] >> low_bits]++, keys[i] & low_mask, i);
        word_vector().swap(keys);
    }
    words.sort_buckets(starts);

    // Buckets never share a voxel.
    std::size_t voxel_count = 0;
    for (std::size_t b = 0; b < bucket_count; ++b)
        for (std::size_t i = starts[b]; i < starts[b + 1]; ++i)
            voxel_count += i == starts[b] || words.voxel(i) != words.voxel(i - 1) ? 1 : 0;

    // The rows are read in voxel order, far apart in memory; fetch a few ahead.
    constexpr std::size_t prefetch_distance = 16;
    point_array means(voxel_count);
    std::size_t written = 0;
    for (std::size_t b = 0; b < bucket_count; ++b) {
        const std::size_t end = starts[b + 1];
        for (std::size_t i = starts[b]; i < end;) {
            const std::uint64_t voxel = words.voxel(i);
            double sum_x = 0.0;
            double sum_y = 0.0;
            double sum_z = 0.0;
            const std::size_t first = i;
            for (; i < end && words.voxel(i) == voxel; ++i) {
                if (i + prefetch_distance < n)
                    __builtin_prefetch(&points[words.position(i + prefetch_distance)]);
                const point_xyz& p = points[words.position(i)];
                sum_x += p.x;
                sum_y += p.y;
                sum_z += p.z;
            }
            const auto count = static_cast<double>(i - first);
            means[written++] = {sum_x / count, sum_y / count, sum_z / count};
        }
    }
    return means;
}

} // namespace

point_array average_voxels_by_buckets(const point_array& points, const voxel_grid& grid) {
    assert(grid.key_bits() <= 64 && !points.empty());
    if (points.size() <= std::numeric_limits<std::uint32_t>::max())
        return average_by_buckets<std::uint32_t>(points, grid);
    return average_by_buckets<std::uint64_t>(points, grid);
}

} // namespace cloudthin
