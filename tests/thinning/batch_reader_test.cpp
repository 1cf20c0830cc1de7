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
#include <vector>

// The batches are the cloud in order, full but for the last, with the voxel coordinates of their
// points; they are read ahead on a thread of the reader's own, except from a stream whose points
// are made ahead on threads of its own.

namespace cloudthin {
namespace {

// A cloud in blocks of `block` points that notes which threads ask for them; made in the
// reader's memory, at most `block` at a time, when it `fills` buffers. Each block is made in the
// same buffer, so that it holds only until the next is asked for, as the stream promises.
class thread_watching_stream final : public point_stream {
  public:
    thread_watching_stream(point_array points, bool made_ahead, bool fills = false,
                           std::size_t block = 1000)
        : points_(std::move(points)), made_ahead_(made_ahead), fills_(fills), block_(block) {}

    std::uint64_t size() const override { return points_.size(); }
    bool made_ahead() const override { return made_ahead_; }
    bool fills_buffers() const override { return fills_; }
    std::span<const point_xyz> next() override {
        EXPECT_FALSE(fills_);
        const std::span<const point_xyz> block = take(block_);
        buffer_.assign(block.begin(), block.end());
        return buffer_;
    }
    std::size_t next_into(std::span<point_xyz> out) override {
        EXPECT_TRUE(fills_);
        const std::span<const point_xyz> block = take(std::min(block_, out.size()));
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
    std::size_t block_;
    std::vector<point_xyz> buffer_;
    std::size_t at_ = 0;
    std::mutex lock_;
    std::set<std::thread::id> askers_;
};

TEST(batch_reader, reads_ahead_unless_the_stream_is_made_ahead) {
    const point_array cloud = testing::numbered_points(2 * voxel_groups::max_points + 777);
    const double voxel_size = 0.3;
    // A stream that makes its points in the batches gives the same batches. Blocks of at least
    // half a batch make batches of their own, read where they lie when nothing reads ahead.
    const std::size_t large_block = voxel_groups::max_points * 3 / 4;
    const std::size_t whole_cloud = 3 * voxel_groups::max_points;
    const struct {
        bool made_ahead;
        bool fills;
        std::size_t block;
    } streams[] = {{false, false, 1000},        {true, false, 1000},
                   {false, true, 1000},         {true, false, large_block},
                   {false, false, large_block}, {true, false, whole_cloud}};
    for (const auto [made_ahead, fills, block] : streams) {
        thread_watching_stream stream(cloud, made_ahead, fills, block);
        std::size_t seen = 0;
        {
            batch_reader reader(stream, voxel_size);
            while (const voxel_batch* batch = reader.next()) {
                const std::size_t full = block < voxel_groups::max_points / 2
                                             ? voxel_groups::max_points
                                             : std::min(block, voxel_groups::max_points);
                if (seen + full <= cloud.size()) {
                    EXPECT_EQ(batch->points.size(), full);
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
        ASSERT_EQ(askers.size(), 1u) << made_ahead << fills << block;
        EXPECT_EQ(*askers.begin() == std::this_thread::get_id(), made_ahead);
    }
}

} // namespace
} // namespace cloudthin
