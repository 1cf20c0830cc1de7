#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "common/mapped_memory.hpp"
#include "common/point_stream.hpp"
#include "thinning/radix_sort_in_place.hpp"
#include "thinning/record_table.hpp"
#include "thinning/voxel_coordinates.hpp"
#include "thinning/voxel_entry.hpp"

namespace cloudthin {

// The entries as records for the in-place radix sort: the key fields are the voxel
// coordinates as offsets from the lowest occupied one, which order as the signed values do.
struct wide_entry_records {
    voxel_entry* entries;
    std::size_t count;
    std::array<std::int64_t, 3> low;
    std::array<unsigned, 3> bits;

    using value = voxel_entry;
    std::size_t size() const { return count; }
    value get(std::size_t at) const { return entries[at]; }
    void set(std::size_t at, const value& v) { entries[at] = v; }
    unsigned field_count() const { return 3; }
    unsigned field_bits(unsigned field) const { return bits[field]; }
    std::uint64_t field(const value& v, unsigned field) const {
        const std::int64_t c = field == 0 ? v.key.ix : field == 1 ? v.key.iy : v.key.iz;
        return static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(low[field]);
    }
};

// The means of entries sorted in place, copied out a block at a time as they are asked for.
class wide_means_stream final : public point_stream {
  public:
    wide_means_stream(mapped_memory entries, std::uint64_t count)
        : entries_(std::move(entries)), count_(count),
          block_(static_cast<std::size_t>(std::min<std::uint64_t>(count, block_points))) {}

    std::uint64_t size() const override { return count_; }

    std::span<const point_xyz> next() override {
        const auto* rows = static_cast<const voxel_entry*>(entries_.data());
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), count_ - next_));
        for (std::size_t i = 0; i < n; ++i)
            block_[i] = rows[next_ + i].mean();
        next_ += n;
        return {block_.data(), n};
    }

  private:
    static constexpr std::uint64_t block_points = 65536;

    mapped_memory entries_;
    std::uint64_t count_;
    std::uint64_t next_ = 0;
    std::vector<point_xyz> block_;
};

// The sums of the occupied voxels keyed by their three coordinates, for clouds whose spans do
// not pack into one word (a stray point very far away at a fine voxel size, say): one lookup a
// point, then one in-place sort of the entries at the end.
template <class slot_t> class wide_voxel_sums {
  public:
    explicit wide_voxel_sums(std::uint64_t max_entries) : table_(max_entries) {}

    // Takes over a voxel summed elsewhere.
    void take(const voxel_key& key, const packed_voxel_entry& sums) {
        voxel_entry& e = table_[table_.find_or_add(key, hash_voxel(key))];
        e.sum_x = sums.sum_x;
        e.sum_y = sums.sum_y;
        e.sum_z = sums.sum_z;
        e.count = sums.count;
        bounds_.widen(0, key.ix);
        bounds_.widen(1, key.iy);
        bounds_.widen(2, key.iz);
    }

    void add(std::span<const point_xyz> points, const voxel_coordinates& coordinates) {
        bounds_.widen(coordinates.bounds());
        const std::size_t n = points.size();
        hashes_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            hashes_[i] = hash_voxel(key_at(coordinates, i));
        // Consecutive points mostly share a voxel: the last one is checked before any lookup.
        constexpr std::size_t ahead = 16;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + ahead < n)
                table_.prefetch(hashes_[i + ahead]);
            const voxel_key key = key_at(coordinates, i);
            if (!has_last_ || !(key == last_key_)) {
                last_entry_ = table_.find_or_add(key, hashes_[i]);
                last_key_ = key;
                has_last_ = true;
            }
            voxel_entry& e = table_[last_entry_];
            e.sum_x += points[i].x;
            e.sum_y += points[i].y;
            e.sum_z += points[i].z;
            ++e.count;
        }
    }

    // The voxels' means in voxel order.
    std::unique_ptr<point_stream> means() {
        const std::uint64_t count = table_.size();
        std::array<unsigned, 3> bits{};
        for (std::size_t a = 0; a < 3; ++a)
            bits[a] = count == 0 ? 0 : bounds_.span_bits(a);
        mapped_memory entries = table_.release_records();
        wide_entry_records records{static_cast<voxel_entry*>(entries.data()),
                                   static_cast<std::size_t>(count), bounds_.low, bits};
        radix_sort_in_place<wide_entry_records>::sort(records);
        return std::make_unique<wide_means_stream>(std::move(entries), count);
    }

  private:
    static voxel_key key_at(const voxel_coordinates& c, std::size_t i) {
        return {c.at(0, i), c.at(1, i), c.at(2, i)};
    }

    record_table<voxel_entry, slot_t> table_;
    voxel_key last_key_{};
    std::uint64_t last_entry_ = 0;
    bool has_last_ = false;
    voxel_bounds bounds_;               // of the voxels so far
    std::vector<std::uint64_t> hashes_; // of the batch's voxel keys
};

} // namespace cloudthin
