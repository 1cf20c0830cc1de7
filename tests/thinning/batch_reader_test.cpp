#include "thinning/voxel/batch_reader.hpp"

#include <gtest/gtest.h>

#include "thinning/thinning_points.hpp"
#include "thinning/voxel/voxel_groups.hpp"

#include <cmath>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

// The batches are the cloud in order, full but for the last, with the voxel coordinates of their
// points; they are read ahead on a thread of the reader's own, except from a stream whose points
// are made ahead on threads of its own.

namespace cloudthin {
namespace {

// A cloud in blocks of 1000 points that notes which threads ask for them.
class thread_watching_stream final : public point_stream {
  public:
    thread_watching_stream(point_array points, bool made_ahead)
        : points_(std::move(points)), made_ahead_(made_ahead) {}

    std::uint64_t size() const override { return points_.size(); }
    bool made_ahead() const override { return made_ahead_; }
    std::span<const point_xyz> next() override {
        {
            const std::lock_guard hold(lock_);
            askers_.insert(std::this_thread::get_id());
        }
        const std::size_t n = std::min<std::size_t>(1000, points_.size() - at_);
        const std::span<const point_xyz> block(points_.data() + at_, n);
        at_ += n;
        return block;
    }
    std::set<std::thread::id> askers() {
        const std::lock_guard hold(lock_);
        return askers_;
    }

  private:
    point_array points_;
    bool made_ahead_;
    std::size_t at_ = 0;
    std::mutex lock_;
    std::set<std::thread::id> askers_;
};

TEST(batch_reader, reads_ahead_unless_the_stream_is_made_ahead) {
    const point_array cloud = testing::numbered_points(2 * voxel_groups::max_points + 777);
    const double voxel_size = 0.3;
    for (const bool made_ahead : {false, true}) {
        thread_watching_stream stream(cloud, made_ahead);
        std::size_t seen = 0;
        {
            batch_reader reader(stream, voxel_size);
            while (const voxel_batch* batch = reader.next()) {
                if (seen + voxel_groups::max_points <= cloud.size()) {
                    EXPECT_EQ(batch->points.size(), voxel_groups::max_points);
                }
                for (std::size_t i = 0; i < batch->points.size(); ++i) {
                    const point_xyz& p = cloud[seen + i];
                    ASSERT_EQ(batch->points[i], p);
                    ASSERT_EQ(batch->coordinates.at(0, i),
                              static_cast<std::int64_t>(std::floor(p.x / voxel_size)));
                    ASSERT_EQ(batch->coordinates.at(2, i),
                              static_cast<std::int64_t>(std::floor(p.z / voxel_size)));
                }
                seen += batch->points.size();
            }
        }
        EXPECT_EQ(seen, cloud.size());
        const std::set<std::thread::id> askers = stream.askers();
        ASSERT_EQ(askers.size(), 1u) << made_ahead;
        EXPECT_EQ(*askers.begin() == std::this_thread::get_id(), made_ahead);
    }
}

} // namespace
} // namespace cloudthin
