#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cloudthin {

// Sorts records in place, ascending by a composite key of up to a few unsigned fields compared
// in order, with no memory beyond 32 KiB a level: a most-significant-digit radix sort
// that permutes by following cycles and finishes small ranges by insertion. Not stable, so
// callers make the key unique (an input position as the last field) where ties matter.
//
// `records` provides:
//   using value = ...;                                    // one record, held while it moves
//   std::size_t size() const;
//   value get(std::size_t at) const;
//   void set(std::size_t at, const value& v);
//   unsigned field_count() const;
//   unsigned field_bits(unsigned field) const;            // <= 64; values stay below 2^bits
//   std::uint64_t field(const value& v, unsigned field) const;
template <class records> class radix_sort_in_place {
  public:
    static void sort(records& rows) {
        radix_sort_in_place sorter(rows);
        sorter.sort_range(0, rows.size(), 0, 0, 0);
    }

  private:
    using value = typename records::value;

    static constexpr unsigned max_digit_bits = 11;
    static constexpr std::size_t insertion_below = 32;
    static constexpr std::size_t max_radix = std::size_t{1} << max_digit_bits;

    struct level {
        std::array<std::size_t, max_radix> heads;
        std::array<std::size_t, max_radix> ends;
    };

    explicit radix_sort_in_place(records& rows) : rows_(rows) {}

    bool less(const value& a, const value& b) const {
        for (unsigned f = 0; f < rows_.field_count(); ++f) {
            const std::uint64_t x = rows_.field(a, f);
            const std::uint64_t y = rows_.field(b, f);
            if (x != y)
                return x < y;
        }
        return false;
    }

    void insertion_sort(std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const value v = rows_.get(i);
            std::size_t j = i;
            for (; j > lo; --j) {
                const value before = rows_.get(j - 1);
                if (!less(v, before))
                    break;
                rows_.set(j, before);
            }
            rows_.set(j, v);
        }
    }

    // About two records a bucket: counting more buckets than that costs more than it sorts.
    static unsigned digit_bits_for(std::size_t n) {
        return std::min(max_digit_bits, static_cast<unsigned>(std::bit_width(n)) - 2);
    }

    level& level_at(std::size_t depth) {
        while (levels_.size() <= depth)
            levels_.push_back(std::make_unique<level>());
        return *levels_[depth];
    }

    // Sorts [lo, hi), whose keys agree on every field before `field` and on its first `used`
    // bits.
    void sort_range(std::size_t lo, std::size_t hi, unsigned field, unsigned used,
                    std::size_t depth) {
        const std::size_t n = hi - lo;
        if (n < insertion_below) {
            insertion_sort(lo, hi);
            return;
        }
        level& at = level_at(depth);
        for (;;) {
            while (field < rows_.field_count() && used == rows_.field_bits(field)) {
                ++field;
                used = 0;
            }
            if (field == rows_.field_count())
                return; // every key in the range is equal
            const unsigned left = rows_.field_bits(field) - used;
            const unsigned digit_bits = std::min(left, digit_bits_for(n));
            const unsigned shift = left - digit_bits;
            const std::size_t radix = std::size_t{1} << digit_bits;
            const std::uint64_t mask = radix - 1;
            const auto digit = [&](const value& v) {
                return static_cast<std::size_t>((rows_.field(v, field) >> shift) & mask);
            };

            std::fill_n(at.ends.begin(), radix, 0);
            for (std::size_t i = lo; i < hi; ++i)
                ++at.ends[digit(rows_.get(i))];
            used += digit_bits;
            if (std::find(at.ends.begin(), at.ends.begin() + radix, n) != at.ends.begin() + radix)
                continue; // one digit for all: nothing to move at this digit

            std::size_t start = lo;
            for (std::size_t d = 0; d < radix; ++d) {
                at.heads[d] = start;
                start += at.ends[d];
                at.ends[d] = start;
            }
            // Carry a misplaced record to the next free slot of its bucket, pick up the record
            // found there, and so on until one belongs where the cycle began.
            for (std::size_t d = 0; d < radix; ++d)
                while (at.heads[d] < at.ends[d]) {
                    value carried = rows_.get(at.heads[d]);
                    std::size_t to = digit(carried);
                    while (to != d) {
                        const std::size_t slot = at.heads[to]++;
                        const value found = rows_.get(slot);
                        rows_.set(slot, carried);
                        carried = found;
                        to = digit(carried);
                    }
                    rows_.set(at.heads[d]++, carried);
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
    std::vector<std::unique_ptr<level>> levels_;
};

} // namespace cloudthin
