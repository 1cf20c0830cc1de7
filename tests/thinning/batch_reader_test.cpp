#include "thinning/voxel/batch_reader.hpp"

#include <gtest/gtest.h>

#include "thinning/thinning_points.hpp"
#include "thinning/voxel/voxel_groups.hpp"

#include <algorithm>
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

// A cloud in blocks of 1000 points that notes which threads ask for them; made in the
// reader's memory, at most 1000 at a time, when it `fills` buffers.
class thread_watching_stream final : public point_stream {
  public:
    thread_watching_stream(point_array points, bool made_ahead, bool fills = false)
        : points_(std::move(points)), made_ahead_(made_ahead), fills_(fills) {}

    std::uint64_t size() const override { return points_.size(); }
    bool made_ahead() const override { return made_ahead_; }
    bool fills_buffers() const override { return fills_; }
    std::span<const point_xyz> next() override {
        EXPECT_FALSE(fills_);
        const std::span<const point_xyz> block = take(1000);
        return block;
    }
    std::size_t next_into(std::span<point_xyz> out) override {
        EXPECT_TRUE(fills_);
        const std::span<const point_xyz> block = take(std::min<std::size_t>(1000, out.size()));
        std::copy(block.begin(), block.end(), out.begin());
        return block.size();
    }
    std::set<std::thread::id> askers() {
        const std::lock_guard hold(lock_);
        return askers_;
    }

  private:
    std::span<const point_xyz> take(std::size_t most) {
        {
            const std::lock_guard hold(lock_);
            askers_.insert(std::this_thread::get_id());
        }
        const std::size_t n = std::min(most, points_.size() - at_);
        const std::span<const point_xyz> block(points_.data() + at_, n);
        at_ += n;
        return block;
    }

    point_array points_;
    bool made_ahead_;
    bool fills_;
    std::size_t at_ = 0;
    std::mutex lock_;
    std::set<std::thread::id> askers_;
};

TEST(batch_reader, reads_ahead_unless_the_stream_is_made_ahead) {
    const point_array cloud = testing::numbered_points(2 * voxel_groups::max_points + 777);
    const double voxel_size = 0.3;
    // A stream that makes its points in the batches gives the same batches.
    const struct {
        bool made_ahead;
        bool fills;
    } streams[] = {{false, false}, {true, false}, {false, true}};
    for (const auto [made_ahead, fills] : streams) {
        thread_watching_stream stream(cloud, made_ahead, fills);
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
        ASSERT_EQ(askers.size(), 1u) << made_ahead << fills;
        EXPECT_EQ(*askers.begin() == std::this_thread::get_id(), made_ahead);
    }
}

} // namespace
} // namespace cloudthin
