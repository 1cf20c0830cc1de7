#pragma once

#include "common/point_array.hpp"
#include "common/point_stream.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace cloudthin {

// The rows of an array in memory as a stream, `block_points` at a time: the one way to hand a
// cloud already in memory to a stage (an empty input, the input of tests and benchmarks). With
// `fills`, the rows are copied into the caller's memory instead (next_into), as a file's
// reader makes them there.
class point_array_stream final : public point_stream {
  public:
    explicit point_array_stream(point_array points, std::size_t block_points = 65536,
                                bool fills = false)
        : points_(std::move(points)), block_points_(block_points == 0 ? 1 : block_points),
          fills_(fills) {}

    std::uint64_t size() const override { return points_.size(); }
    bool fills_buffers() const override { return fills_; }

    std::span<const point_xyz> next() override { return take(block_points_); }

    std::size_t next_into(std::span<point_xyz> out) override {
        const std::span<const point_xyz> rows = take(std::min(block_points_, out.size()));
        std::copy(rows.begin(), rows.end(), out.begin());
        return rows.size();
    }

  private:
    std::span<const point_xyz> take(std::size_t most) {
        const std::size_t count = std::min(most, points_.size() - next_row_);
        const std::span<const point_xyz> block(points_.data() + next_row_, count);
        next_row_ += count;
        return block;
    }

    point_array points_;
    std::size_t block_points_;
    bool fills_;
    std::size_t next_row_ = 0;
};

// Every remaining point of a stream, in order.
inline point_array collect_points(point_stream& stream) {
    point_array points;
    for (auto block = stream.next(); !block.empty(); block = stream.next())
        points.insert(points.end(), block.begin(), block.end());
    return points;
}

} // namespace cloudthin
