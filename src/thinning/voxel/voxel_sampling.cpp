#include "thinning/voxel/voxel_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"
#include "thinning/voxel/voxel_engine.hpp"
#include "thinning/voxel/voxel_groups.hpp"

namespace cloudthin {
namespace {

// Feeds the cloud to the engine in batches, with packed keys until the cloud's spans outgrow
// one word and with three-coordinate keys from then on.
class voxel_batches {
  public:
    voxel_batches(std::uint64_t max_points, double voxel_size, const voxel_limits& limits)
        : voxel_size_(voxel_size), packed_(std::in_place, max_points, voxel_size, limits) {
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
        batch_ = {};
        return packed_ ? packed_->means() : wide_->means();
    }

  private:
    void add(std::span<const point_xyz> points) {
        coordinates_.compute(points, voxel_size_, added_ + 1);
        added_ += points.size();
        if (packed_ && packed_->add(points, coordinates_))
            return;
        if (packed_) {
            wide_.emplace(std::move(*packed_));
            packed_.reset();
        }
        wide_->add(points, coordinates_);
    }

    double voxel_size_;
    std::optional<voxel_engine<std::uint64_t>> packed_;
    std::optional<voxel_engine<voxel_key>> wide_;
    std::vector<point_xyz> batch_;
    voxel_coordinates coordinates_;
    std::uint64_t added_ = 0;
};

} // namespace

std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size, const voxel_limits& limits) {
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points->size() == 0)
        return points;
    voxel_batches batches(points->size(), voxel_size, limits);
    for (auto block = points->next(); !block.empty(); block = points->next())
        batches.take(block);
    return batches.means();
}

} // namespace cloudthin

namespace cloudthin {

std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size) {
    return voxel_sampling(std::move(points), voxel_size, voxel_limits_now("."));
}

} // namespace cloudthin
