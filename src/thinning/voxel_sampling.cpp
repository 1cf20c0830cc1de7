#include "thinning/voxel_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/mapped_memory.hpp"
#include "thinning/packed_voxel_sums.hpp"
#include "thinning/voxel_coordinates.hpp"
#include "thinning/voxel_groups.hpp"
#include "thinning/voxel_key_layout.hpp"
#include "thinning/wide_voxel_sums.hpp"

namespace cloudthin {
namespace {

// Sums the cloud's voxels a batch of points at a time with packed keys, and changes over to
// three-coordinate keys, taking the sums so far along, when the cloud's spans outgrow one word.
template <class slot_t> class voxel_averager {
  public:
    voxel_averager(std::uint64_t max_entries, double voxel_size)
        : max_entries_(max_entries), voxel_size_(voxel_size), packed_(std::in_place, max_entries) {
        batch_.reserve(voxel_groups::max_points);
    }

    void take(std::span<const point_xyz> block) {
        while (!block.empty()) {
            // Large blocks are batches as they come; small ones are gathered until a batch is
            // full.
            if (batch_.empty() && block.size() >= voxel_groups::max_points / 2) {
                const std::size_t n = std::min(block.size(), voxel_groups::max_points);
                add(block.first(n));
                block = block.subspan(n);
                continue;
            }
            const std::size_t n = std::min(voxel_groups::max_points - batch_.size(), block.size());
            batch_.insert(batch_.end(), block.begin(),
                          block.begin() + static_cast<std::ptrdiff_t>(n));
            block = block.subspan(n);
            if (batch_.size() == voxel_groups::max_points) {
                add(batch_);
                batch_.clear();
            }
        }
    }

    std::unique_ptr<point_stream> means() {
        if (!batch_.empty())
            add(batch_);
        return packed_ ? packed_->means() : wide_->means();
    }

  private:
    void add(std::span<const point_xyz> points) {
        coordinates_.compute(points, voxel_size_, added_ + 1);
        added_ += points.size();
        if (packed_ && packed_->add(points, coordinates_))
            return;
        if (packed_)
            change_to_wide_keys();
        wide_->add(points, coordinates_);
    }

    // The packed sums go over entry by entry; their lookups are freed before the new table
    // grows, so that the two are held together only as entries.
    void change_to_wide_keys() {
        const std::uint64_t count = packed_->size();
        const std::optional<voxel_key_layout> layout =
            count == 0 ? std::nullopt : std::optional(packed_->layout());
        const mapped_memory memory = packed_->release_entries();
        packed_.reset();
        wide_.emplace(max_entries_);
        const auto* entries = static_cast<const packed_voxel_entry*>(memory.data());
        for (std::uint64_t k = 0; k < count; ++k)
            wide_->take(layout->unpack(entries[k].key), entries[k]);
    }

    std::uint64_t max_entries_;
    double voxel_size_;
    std::optional<packed_voxel_sums> packed_;
    std::optional<wide_voxel_sums<slot_t>> wide_;
    std::vector<point_xyz> batch_;
    voxel_coordinates coordinates_;
    std::uint64_t added_ = 0;
};

template <class slot_t>
std::unique_ptr<point_stream> average_voxels(point_stream& points, double voxel_size) {
    voxel_averager<slot_t> averager(points.size(), voxel_size);
    for (auto block = points.next(); !block.empty(); block = points.next())
        averager.take(block);
    return averager.means();
}

} // namespace

std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size) {
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points->size() == 0)
        return points;
    if (points->size() < std::numeric_limits<std::uint32_t>::max())
        return average_voxels<std::uint32_t>(*points, voxel_size);
    return average_voxels<std::uint64_t>(*points, voxel_size);
}

} // namespace cloudthin
