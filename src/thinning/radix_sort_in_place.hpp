#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin {

// Sorts records in place, ascending by a composite key of up to a few unsigned fields compared
// in order, with no memory beyond a few kilobytes a level: a most-significant-digit radix sort
// that permutes by swaps and finishes small ranges by insertion. Not stable, so callers make the
// key unique (an input position as the last field) where ties matter.
//
// `records` provides:
//   std::size_t size() const;
//   unsigned field_count() const;
//   unsigned field_bits(unsigned field) const;             // <= 64; values stay below 2^bits
//   std::uint64_t field(std::size_t at, unsigned field) const;
//   void swap(std::size_t a, std::size_t b);
template <class records> class radix_sort_in_place {
  public:
    static void sort(records& rows) {
        radix_sort_in_place sorter(rows);
        sorter.sort_range(0, rows.size(), 0, 0, 0);
    }

  private:
    static constexpr unsigned wide_digit_bits = 11;
    static constexpr unsigned narrow_digit_bits = 8;
    static constexpr std::size_t narrow_below = std::size_t{1} << 16;
    static constexpr std::size_t insertion_below = 32;
    static constexpr std::size_t max_radix = std::size_t{1} << wide_digit_bits;

    struct level {
        std::array<std::size_t, max_radix> heads;
        std::array<std::size_t, max_radix> ends;
    };

    explicit radix_sort_in_place(records& rows) : rows_(rows) {
        // A level deeper consumes a whole digit, or the rest of a field.
        std::size_t depth = 1;
        for (unsigned f = 0; f < rows.field_count(); ++f)
            depth += (rows.field_bits(f) + narrow_digit_bits - 1) / narrow_digit_bits;
        levels_.resize(depth);
    }

    bool less(std::size_t a, std::size_t b) const {
        for (unsigned f = 0; f < rows_.field_count(); ++f) {
            const std::uint64_t x = rows_.field(a, f);
            const std::uint64_t y = rows_.field(b, f);
            if (x != y)
                return x < y;
        }
        return false;
    }

    void insertion_sort(std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo + 1; i < hi; ++i)
            for (std::size_t j = i; j > lo && less(j, j - 1); --j)
                rows_.swap(j, j - 1);
    }

    // Sorts [lo, hi), whose keys agree on every bit above `used` bits into `field`.
    void sort_range(std::size_t lo, std::size_t hi, unsigned field, unsigned used,
                    std::size_t depth) {
        const std::size_t n = hi - lo;
        if (n < insertion_below) {
            insertion_sort(lo, hi);
            return;
        }
        assert(depth < levels_.size());
        level& at = levels_[depth];
        for (;;) {
            while (field < rows_.field_count() && used == rows_.field_bits(field)) {
                ++field;
                used = 0;
            }
            if (field == rows_.field_count())
                return; // every key in the range is equal
            const unsigned left = rows_.field_bits(field) - used;
            const unsigned digit_bits =
                std::min(left, n < narrow_below ? narrow_digit_bits : wide_digit_bits);
            const unsigned shift = left - digit_bits;
            const std::size_t radix = std::size_t{1} << digit_bits;
            const std::uint64_t mask = radix - 1;
            const auto digit = [&](std::size_t i) {
                return static_cast<std::size_t>((rows_.field(i, field) >> shift) & mask);
            };

            std::fill_n(at.ends.begin(), radix, 0);
            for (std::size_t i = lo; i < hi; ++i)
                ++at.ends[digit(i)];
            used += digit_bits;
            if (std::find(at.ends.begin(), at.ends.begin() + radix, n) != at.ends.begin() + radix)
                continue; // one digit for all: nothing to move at this digit

            std::size_t start = lo;
            for (std::size_t d = 0; d < radix; ++d) {
                at.heads[d] = start;
                start += at.ends[d];
                at.ends[d] = start;
            }
            // Each swap puts one record into its bucket for good.
            for (std::size_t d = 0; d < radix; ++d)
                while (at.heads[d] < at.ends[d]) {
                    const std::size_t to = digit(at.heads[d]);
                    if (to == d)
                        ++at.heads[d];
                    else
                        rows_.swap(at.heads[d], at.heads[to]++);
                }

            std::size_t bucket_lo = lo;
            for (std::size_t d = 0; d < radix; ++d) {
                const std::size_t bucket_hi = at.ends[d];
                if (bucket_hi - bucket_lo > 1)
                    sort_range(bucket_lo, bucket_hi, field, used, depth + 1);
                bucket_lo = bucket_hi;
            }
            return;
        }
    }

    records& rows_;
    std::vector<level> levels_;
};

} // namespace cloudthin
