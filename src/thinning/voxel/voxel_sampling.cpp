/*
 * Replaces a point stream by one mean per occupied voxel, reading the whole input batch by batch
 * before the means are asked for. Batches go to an engine with one-word keys until it turns one
 * down; its state then moves into an engine with three-coordinate keys, which takes that batch and
 * the later ones.
 */
#include "thinning/voxel/voxel_sampling.hpp"

#include "common/error.hpp"
#include "thinning/voxel/batch_reader.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"
#include "thinning/voxel/voxel_engine.hpp"
#include "thinning/voxel/voxel_groups.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cloudthin {
namespace {

// Feeds the cloud's batches to the engine, with packed keys until the cloud's spans outgrow one
// word and with three-coordinate keys from then on.
class voxel_batches {
  public:
    voxel_batches(std::uint64_t max_points, double voxel_size, const voxel_limits& limits,
                  std::optional<coordinate_transform> grid)
        : packed_(std::in_place, max_points, voxel_size, limits, grid) {}

    void add(const voxel_batch& batch) {
        // A refused batch goes on to wide_, so packed_ must have summed none of it when add
        // returns false.
        if (packed_ && packed_->add(batch))
            return;
        if (packed_) {
            // wide_ is filled before packed_ is reset, so one of the two is there for
            // keeps_points() and means().
            wide_.emplace(std::move(*packed_));
            packed_.reset();
        }
        wide_->add(batch);
    }

    bool keeps_points() const { return packed_ ? packed_->keeps_points() : wide_->keeps_points(); }

    std::unique_ptr<point_stream> means() { return packed_ ? packed_->means() : wide_->means(); }

  private:
    std::optional<voxel_engine<std::uint64_t>> packed_;
    std::optional<voxel_engine<voxel_key>> wide_;
};

} // namespace

std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size, const voxel_limits& limits) {
    // A nan compares false here and so reaches the next test.
    if (voxel_size <= 0)
        return points;
    if (std::isnan(voxel_size))
        throw error("voxel 模式的体素大小不能是 nan");
    if (points->size() == 0)
        return points;
    voxel_batches batches(points->size(), voxel_size, limits, points->grid());
    {
        batch_reader reader(*points, voxel_size);
        while (const voxel_batch* batch = reader.next()) {
            batches.add(*batch);
            // Asked again after each batch, since adding it may have changed the engine that
            // answers.
            reader.store_points(batches.keeps_points());
        }
    }
    return batches.means();
}

} // namespace cloudthin

namespace cloudthin {

std::unique_ptr<point_stream> voxel_sampling(std::unique_ptr<point_stream> points,
                                             double voxel_size) {
    return voxel_sampling(std::move(points), voxel_size, voxel_limits_now("."));
}

} // namespace cloudthin
