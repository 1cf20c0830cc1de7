#include "thinning/average_voxels_by_buckets.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/large_allocator.hpp"

namespace cloudthin {
namespace {

using word_vector = std::vector<std::uint64_t, large_allocator<std::uint64_t>>;

// The leading digit splits the cloud into buckets of a few thousand points, small enough to
// finish sorting in cache; 2^11 write streams still fit the caches while it does.
constexpr unsigned max_bucket_bits = 11;
constexpr unsigned max_digit_bits = 11;

unsigned bucket_bits(const voxel_grid& grid) { return std::min(grid.key_bits(), max_bucket_bits); }

unsigned position_bits(std::size_t n) { return static_cast<unsigned>(std::bit_width(n - 1)); }

// Stable LSD radix sort of words by their bits [shift, shift + bits), through a scratch buffer of
// at least as many words.
void sort_words(std::uint64_t* words, std::size_t n, std::uint64_t* scratch, unsigned shift,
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
        for (std::size_t i = 0; i < n; ++i)
            scratch[offsets[(words[i] >> at) & mask]++] = words[i];
        std::swap(words, scratch);
    }
    if (passes % 2 != 0)
        std::copy_n(words, n, scratch); // back into the caller's array, which `scratch` now is
}

} // namespace

bool fits_voxel_buckets(const voxel_grid& grid, std::size_t n) {
    return grid.key_bits() <= 64 && grid.key_bits() - bucket_bits(grid) + position_bits(n) <= 64;
}

point_array average_voxels_by_buckets(const point_array& points, const voxel_grid& grid) {
    const std::size_t n = points.size();
    const unsigned low_bits = grid.key_bits() - bucket_bits(grid);
    const unsigned shift = position_bits(n);
    const std::uint64_t low_mask = (std::uint64_t{1} << low_bits) - 1;
    const std::uint64_t position_mask = (std::uint64_t{1} << shift) - 1;
    const std::size_t bucket_count = std::size_t{1} << bucket_bits(grid);

    // Keys, and the size of each bucket.
    word_vector keys(n);
    std::vector<std::size_t> starts(bucket_count + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = grid.key(points[i]);
        ++starts[(keys[i] >> low_bits) + 1];
    }
    for (std::size_t b = 0; b < bucket_count; ++b)
        starts[b + 1] += starts[b];

    // Into buckets in input order, each word the rest of the key above the position.
    word_vector words(n);
    {
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            words[next[keys[i] >> low_bits]++] = (keys[i] & low_mask) << shift | i;
        word_vector().swap(keys);
    }

    std::size_t largest = 0;
    for (std::size_t b = 0; b < bucket_count; ++b)
        largest = std::max(largest, starts[b + 1] - starts[b]);
    {
        word_vector scratch(low_bits == 0 ? 0 : largest);
        for (std::size_t b = 0; b < bucket_count; ++b)
            sort_words(words.data() + starts[b], starts[b + 1] - starts[b], scratch.data(), shift,
                       low_bits);
    }

    // Within a bucket a voxel is a run of equal words above the position; buckets never share
    // a voxel.
    std::size_t voxel_count = 0;
    for (std::size_t b = 0; b < bucket_count; ++b)
        for (std::size_t i = starts[b]; i < starts[b + 1]; ++i)
            voxel_count += i == starts[b] || words[i] >> shift != words[i - 1] >> shift ? 1 : 0;

    // The rows are read in voxel order, far apart in memory; fetch a few ahead.
    constexpr std::size_t prefetch_distance = 16;
    point_array means(voxel_count);
    std::size_t written = 0;
    for (std::size_t b = 0; b < bucket_count; ++b) {
        const std::size_t end = starts[b + 1];
        for (std::size_t i = starts[b]; i < end;) {
            const std::uint64_t voxel = words[i] >> shift;
            double sum_x = 0.0;
            double sum_y = 0.0;
            double sum_z = 0.0;
            const std::size_t first = i;
            for (; i < end && words[i] >> shift == voxel; ++i) {
                if (i + prefetch_distance < n)
                    __builtin_prefetch(&points[words[i + prefetch_distance] & position_mask]);
                const point_xyz& p = points[words[i] & position_mask];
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

} // namespace cloudthin
