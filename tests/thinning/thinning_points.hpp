#pragma once

#include <gtest/gtest.h>

#include "common/coordinate_transform.hpp"
#include "common/point_array.hpp"
#include "common/point_array_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace cloudthin::testing {

// n rows that tell their input position: row i is (i, -i, i / 4).
inline point_array numbered_points(std::size_t n) {
    point_array points(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<double>(i);
        points[i] = {c, -c, c / 4};
    }
    return points;
}

// The block sizes every stream test runs with: single points, a size that splits runs, and the
// usual large block.
inline constexpr std::size_t block_sizes[] = {1, 3, 65536};

// What a stage has read of its input: how often it asked for a block, and how many points the
// blocks it got held in all.
struct input_reads {
    int calls = 0;
    std::uint64_t points = 0;
};

// The points as a stream that records in `reads` what was read of it.
class watched_stream final : public point_stream {
  public:
    watched_stream(point_array points, std::size_t block_points, input_reads& reads)
        : points_(std::move(points), block_points), reads_(reads) {}

    std::uint64_t size() const override { return points_.size(); }
    std::span<const point_xyz> next() override {
        ++reads_.calls;
        const std::span<const point_xyz> block = points_.next();
        reads_.points += block.size();
        return block;
    }

  private:
    point_array_stream points_;
    input_reads& reads_;
};

inline std::unique_ptr<point_stream> stream_of(point_array points, std::size_t block_points) {
    return std::make_unique<point_array_stream>(std::move(points), block_points);
}

// The points as a stream that says they were made on `grid`, as a file's are (those that were
// not are a stage's to find).
class stream_on_grid final : public point_stream {
  public:
    stream_on_grid(point_array points, std::size_t block_points, coordinate_transform grid)
        : points_(std::move(points), block_points), grid_(grid) {}

    std::uint64_t size() const override { return points_.size(); }
    std::span<const point_xyz> next() override { return points_.next(); }
    std::optional<coordinate_transform> grid() const override { return grid_; }

  private:
    point_array_stream points_;
    coordinate_transform grid_;
};

inline std::unique_ptr<point_stream> stream_of(point_array points, std::size_t block_points,
                                               std::optional<coordinate_transform> grid) {
    if (!grid)
        return stream_of(std::move(points), block_points);
    return std::make_unique<stream_on_grid>(std::move(points), block_points, *grid);
}

// Every point of the stream, checking that their number is the size it announced.
inline point_array collect(point_stream& stream) {
    const std::uint64_t announced = stream.size();
    point_array points = collect_points(stream);
    EXPECT_EQ(points.size(), announced) << "the stream yielded a different count than its size()";
    EXPECT_TRUE(stream.next().empty()) << "the stream goes on after its end";
    return points;
}

} // namespace cloudthin::testing
