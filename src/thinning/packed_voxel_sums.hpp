#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/point_array.hpp"
#include "thinning/record_table.hpp"
#include "thinning/voxel_coordinates.hpp"
#include "thinning/voxel_entry.hpp"
#include "thinning/voxel_groups.hpp"
#include "thinning/voxel_key_layout.hpp"
#include "thinning/voxel_runs_stream.hpp"

namespace cloudthin {

// Where the voxels of a bar are: one x coordinate, 2^bar_bits y coordinates from a multiple of
// 2^bar_bits, every z. In voxel order the voxels of a bar come together, so those a batch adds
// to a bar lie side by side in its run.
struct bar_key {
    std::int64_t ix;
    std::int64_t iy_bar;

    friend bool operator==(const bar_key&, const bar_key&) = default;
};

struct voxel_bar {
    static constexpr unsigned bar_bits = 2;

    bar_key key;
    std::uint64_t first; // the bar's voxels while one batch only has met it: first..first + count
    std::uint32_t count;
    std::uint32_t indexed; // its voxels are in the voxel index instead

    static std::uint64_t hash(const bar_key& k) {
        return mix_hash(static_cast<std::uint64_t>(k.ix) * 0x9e3779b97f4a7c15u +
                        static_cast<std::uint64_t>(k.iy_bar) * 0xc2b2ae3d27d4eb4fu);
    }
};

// The sums of the occupied voxels, keyed by one packed word while the cloud's spans allow it.
// A batch is grouped by voxel first, so each voxel of the batch is met once and its points are
// added in input order; the voxels a batch adds are appended in key order, so the entries form
// sorted runs, one a batch, that merge into the voxel order at the end.
//
// Most voxels of a cloud are met by one batch only. A bar that no earlier batch met holds no
// known voxel, so its voxels are appended without a lookup; only when a later batch meets the
// bar again do its voxels go into the voxel index, where that batch and later ones look them up.
// Bars pay only while they hold a few voxels each and few are met again: past that every voxel
// goes into the index and the bars are dropped.
class packed_voxel_sums {
  public:
    explicit packed_voxel_sums(std::uint64_t max_entries)
        : voxels_(max_entries), bars_(std::in_place, max_entries) {}

    // Adds the batch's points to their voxels. False, with nothing added, when the cloud with
    // this batch spans more voxels than one word can tell apart.
    bool add(std::span<const point_xyz> points, const voxel_coordinates& coordinates) {
        if (!fit_layout(coordinates))
            return false;
        groups_.group(coordinates);
        describe_groups(coordinates);
        if (bars_)
            add_by_bars(points);
        else
            add_by_index(points);
        if (voxels_.size() > (run_ends_.empty() ? 0 : run_ends_.back()))
            run_ends_.push_back(voxels_.size());
        weigh_bars();
        return true;
    }

    std::uint64_t size() const { return voxels_.size(); }
    const voxel_key_layout& layout() const { return *layout_; }

    // Hands the entries over to be taken elsewhere, freeing the bars and the index first.
    mapped_memory release_entries() {
        bars_.reset();
        return voxels_.release_records();
    }

    // The voxels' means in voxel order.
    std::unique_ptr<point_stream> means() {
        return std::make_unique<voxel_runs_stream>(voxels_.release_records(), run_ends_);
    }

  private:
    // Below this many voxels the bars are not weighed yet.
    static constexpr std::uint64_t voxels_before_weighing = std::uint64_t{1} << 16;

    // The packed key of each group and, while there are bars, the groups where a new bar begins.
    void describe_groups(const voxel_coordinates& c) {
        const std::size_t count = groups_.count();
        const std::uint32_t* order = groups_.order();
        keys_.resize(count);
        bar_starts_.clear();
        bar_keys_.clear();
        bar_hashes_.clear();
        for (std::size_t g = 0; g < count; ++g) {
            const std::uint32_t first = order[groups_.begin(g)];
            const std::int64_t ix = c.at(0, first);
            const std::int64_t iy = c.at(1, first);
            keys_[g] = layout_->pack(ix, iy, c.at(2, first));
            if (!bars_)
                continue;
            const bar_key bar{ix, iy >> voxel_bar::bar_bits};
            if (bar_keys_.empty() || !(bar_keys_.back() == bar)) {
                bar_starts_.push_back(static_cast<std::uint32_t>(g));
                bar_keys_.push_back(bar);
                bar_hashes_.push_back(voxel_bar::hash(bar));
            }
        }
        bar_starts_.push_back(static_cast<std::uint32_t>(count));
    }

    void add_by_bars(std::span<const point_xyz> points) {
        // Each bar's slot is fetched from memory while the bars before it are added.
        constexpr std::size_t ahead = 8;
        const std::size_t bar_count = bar_starts_.size() - 1;
        for (std::size_t b = 0; b < bar_count; ++b) {
            if (b + ahead < bar_count)
                bars_->prefetch(bar_hashes_[b + ahead]);
            voxel_bar& bar = (*bars_)[bars_->find_or_add(bar_keys_[b], bar_hashes_[b])];
            const std::size_t first_group = bar_starts_[b];
            const std::size_t end_group = bar_starts_[b + 1];
            if (bar.count == 0 && bar.indexed == 0) {
                bar.first = voxels_.size();
                bar.count = static_cast<std::uint32_t>(end_group - first_group);
                for (std::size_t g = first_group; g < end_group; ++g)
                    add_points(voxels_.append(keys_[g]), g, points);
                continue;
            }
            if (bar.indexed == 0) {
                for (std::uint64_t k = bar.first; k < bar.first + bar.count; ++k)
                    voxels_.index(k);
                bar.indexed = 1;
            }
            for (std::size_t g = first_group; g < end_group; ++g)
                add_points(voxels_.find_or_add(keys_[g], hash_voxel(keys_[g])), g, points);
        }
    }

    void add_by_index(std::span<const point_xyz> points) {
        // Each lookup's slot is fetched from memory while the voxels before it are added.
        constexpr std::size_t ahead = 16;
        const std::size_t count = keys_.size();
        hashes_.resize(count);
        for (std::size_t g = 0; g < count; ++g)
            hashes_[g] = hash_voxel(keys_[g]);
        for (std::size_t g = 0; g < count; ++g) {
            if (g + ahead < count)
                voxels_.prefetch(hashes_[g + ahead]);
            add_points(voxels_.find_or_add(keys_[g], hashes_[g]), g, points);
        }
    }

    // Drops the bars once they hold fewer than 4 voxels each on average, or half the voxels
    // are in the index anyway.
    void weigh_bars() {
        if (!bars_ || voxels_.size() < voxels_before_weighing)
            return;
        if (bars_->size() * 4 > voxels_.size() || voxels_.indexed_count() * 2 > voxels_.size()) {
            bars_.reset();
            voxels_.index_all();
        }
    }

    // Adds group g's points, in input order, to the sums of entry `at`.
    void add_points(std::uint64_t at, std::size_t g, std::span<const point_xyz> points) {
        packed_voxel_entry& e = voxels_[at];
        const std::uint32_t* order = groups_.order();
        double x = e.sum_x;
        double y = e.sum_y;
        double z = e.sum_z;
        const std::uint32_t end = groups_.begin(g + 1);
        for (std::uint32_t j = groups_.begin(g); j < end; ++j) {
            const point_xyz& p = points[order[j]];
            x += p.x;
            y += p.y;
            z += p.z;
        }
        e.sum_x = x;
        e.sum_y = y;
        e.sum_z = z;
        e.count += end - groups_.begin(g);
    }

    // Makes the layout cover the batch too: a cloud that outgrows it gets a wider one, and the
    // keys so far are packed again (which keeps each run in order).
    bool fit_layout(const voxel_coordinates& c) {
        voxel_bounds bounds = c.bounds();
        bounds.widen(bounds_);
        if (!layout_ || !layout_->covers(bounds)) {
            const std::optional<voxel_key_layout> wider = voxel_key_layout::around(bounds);
            if (!wider)
                return false;
            if (layout_) {
                packed_voxel_entry* all = voxels_.records();
                for (std::uint64_t k = 0; k < voxels_.size(); ++k) {
                    const voxel_key v = layout_->unpack(all[k].key);
                    all[k].key = wider->pack(v.ix, v.iy, v.iz);
                }
                voxels_.rebuild_index();
            }
            layout_ = wider;
        }
        bounds_ = bounds;
        return true;
    }

    record_table<packed_voxel_entry, std::uint64_t> voxels_;
    std::optional<record_table<voxel_bar, std::uint64_t>> bars_;
    std::optional<voxel_key_layout> layout_;
    voxel_bounds bounds_; // of the voxel coordinates added so far
    std::vector<std::uint64_t> run_ends_;
    voxel_groups groups_;
    std::vector<std::uint64_t> keys_;       // per group
    std::vector<std::uint64_t> hashes_;     // per group, while there are no bars
    std::vector<std::uint32_t> bar_starts_; // per bar: its first group
    std::vector<bar_key> bar_keys_;
    std::vector<std::uint64_t> bar_hashes_;
};

} // namespace cloudthin
