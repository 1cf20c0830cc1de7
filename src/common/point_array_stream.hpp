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
// cloud already in memory to a stage (an empty input, the input of tests and benchmarks).
class point_array_stream final : public point_stream {
  public:
    explicit point_array_stream(point_array points, std::size_t block_points = 65536)
        : points_(std::move(points)), block_points_(block_points == 0 ? 1 : block_points) {}

    std::uint64_t size() const override { return points_.size(); }

    std::span<const point_xyz> next() override {
        const std::size_t count = std::min(block_points_, points_.size() - next_row_);
        const std::span<const point_xyz> block(points_.data() + next_row_, count);
        next_row_ += count;
        return block;
    }

  private:
    point_array points_;
    std::size_t block_points_;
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
