#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/point_array.hpp"
#include "thinning/voxel_coordinates.hpp"
#include "thinning/voxel_groups.hpp"
#include "thinning/voxel_key_layout.hpp"
#include "thinning/voxel_runs_stream.hpp"
#include "thinning/voxel_table.hpp"

namespace cloudthin {

// The sums of the occupied voxels, keyed by one packed word while the cloud's spans allow it.
// A batch is grouped by voxel first, so each voxel of the batch is looked up once and its
// points are added in input order; the voxels a batch adds are appended in key order, so the
// entries form sorted runs, one a batch, that merge into the voxel order at the end.
template <class slot_t> class packed_voxel_sums {
  public:
    explicit packed_voxel_sums(std::uint64_t max_entries) : table_(max_entries) {}

    // Adds the batch's points to their voxels. False, with nothing added, when the cloud with
    // this batch spans more voxels than one word can tell apart.
    bool add(std::span<const point_xyz> points, const voxel_coordinates& coordinates) {
        if (!fit_layout(coordinates))
            return false;
        groups_.group(coordinates);
        const std::size_t count = groups_.count();
        const std::uint32_t* order = groups_.order();
        keys_.resize(count);
        hashes_.resize(count);
        for (std::size_t g = 0; g < count; ++g) {
            const std::uint32_t first = order[groups_.begin(g)];
            keys_[g] = layout_->pack(coordinates.at(0, first), coordinates.at(1, first),
                                     coordinates.at(2, first));
            hashes_[g] = hash_voxel(keys_[g]);
        }
        // Each lookup's slot is fetched from memory while the voxels before it are added.
        constexpr std::size_t ahead = 16;
        for (std::size_t g = 0; g < count; ++g) {
            if (g + ahead < count)
                table_.prefetch(hashes_[g + ahead]);
            packed_voxel_entry& e = table_[table_.find_or_add(keys_[g], hashes_[g])];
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
        if (table_.size() > (run_ends_.empty() ? 0 : run_ends_.back()))
            run_ends_.push_back(table_.size());
        return true;
    }

    std::uint64_t size() const { return table_.size(); }
    const packed_voxel_entry* entries() const { return table_.entries(); }
    const voxel_key_layout& layout() const { return *layout_; }
    // Lowest and highest voxel coordinate of the points added, per axis.
    const std::array<std::int64_t, 3>& low() const { return low_; }
    const std::array<std::int64_t, 3>& high() const { return high_; }

    // The voxels' means in voxel order.
    std::unique_ptr<point_stream> means() {
        return std::make_unique<voxel_runs_stream>(table_.release_entries(), run_ends_);
    }

  private:
    // Makes the layout cover the batch too: a cloud that outgrows it gets a wider one, and the
    // keys so far are packed again (which keeps each run in order).
    bool fit_layout(const voxel_coordinates& c) {
        std::array<std::int64_t, 3> low = c.low();
        std::array<std::int64_t, 3> high = c.high();
        if (layout_)
            for (std::size_t a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], low_[a]);
                high[a] = std::max(high[a], high_[a]);
            }
        bool covered = layout_.has_value();
        for (std::size_t a = 0; a < 3 && covered; ++a)
            covered = layout_->covers(a, low[a], high[a]);
        if (!covered) {
            const std::optional<voxel_key_layout> wider = voxel_key_layout::around(low, high);
            if (!wider)
                return false;
            if (layout_) {
                packed_voxel_entry* all = table_.entries();
                for (std::uint64_t k = 0; k < table_.size(); ++k) {
                    const voxel_key v = layout_->unpack(all[k].key);
                    all[k].key = wider->pack(v.ix, v.iy, v.iz);
                }
                table_.rebuild_index();
            }
            layout_ = wider;
        }
        low_ = low;
        high_ = high;
        return true;
    }

    voxel_table<packed_voxel_entry, std::uint64_t> table_;
    std::optional<voxel_key_layout> layout_;
    std::array<std::int64_t, 3> low_{};
    std::array<std::int64_t, 3> high_{};
    std::vector<std::uint64_t> run_ends_;
    voxel_groups groups_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint64_t> hashes_;
};

} // namespace cloudthin
