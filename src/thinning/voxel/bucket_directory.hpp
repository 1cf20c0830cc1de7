#pragma once

#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace cloudthin {

// Finds the bucket of a key among buckets of ascending low keys, bucket 0 reaching down to the
// lowest key. Packed keys look up a table over the top bits of the span of the lows, which names
// the bucket a slice of keys begins in, and step on from there past the few lows the slice
// holds; three-coordinate keys are searched for.
template <class key_t> class bucket_directory {
  public:
    void build(std::vector<key_t> lows) {
        lows_ = std::move(lows);
        if constexpr (std::is_same_v<key_t, std::uint64_t>) {
            if (lows_.size() < 2)
                return;
            base_ = lows_[1];
            const auto span_bits = static_cast<unsigned>(std::bit_width(lows_.back() - base_));
            shift_ = span_bits > slice_bits ? span_bits - slice_bits : 0;
            first_.assign(std::size_t{1} << slice_bits, 0);
            std::size_t b = 1;
            for (std::size_t slice = 0; slice < first_.size(); ++slice) {
                const std::uint64_t start = base_ + (static_cast<std::uint64_t>(slice) << shift_);
                while (b + 1 < lows_.size() && lows_[b + 1] <= start)
                    ++b;
                first_[slice] = static_cast<std::uint32_t>(b);
                if (static_cast<std::uint64_t>(slice + 1) << shift_ > lows_.back() - base_)
                    break;
            }
        }
    }

    std::size_t find(const key_t& key) const {
        if constexpr (std::is_same_v<key_t, std::uint64_t>) {
            if (lows_.size() < 2 || key < base_)
                return 0;
            const std::uint64_t slice = (key - base_) >> shift_;
            if (slice >= first_.size() || first_[static_cast<std::size_t>(slice)] == 0)
                return lows_.size() - 1;
            std::size_t b = first_[static_cast<std::size_t>(slice)];
            while (b + 1 < lows_.size() && lows_[b + 1] <= key)
                ++b;
            return b;
        } else {
            return static_cast<std::size_t>(std::upper_bound(lows_.begin() + 1, lows_.end(), key) -
                                            lows_.begin()) -
                   1;
        }
    }

  private:
    static constexpr unsigned slice_bits = 12;

    std::vector<key_t> lows_;
    std::uint64_t base_ = 0;
    unsigned shift_ = 0;
    std::vector<std::uint32_t> first_; // per slice; 0 past the last low's slice
};

} // namespace cloudthin
