#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/point_stream.hpp"

namespace cloudthin {

// Points someone else holds, as a stream of one block: how the writers take a cloud already in
// memory without copying it.
class point_span_stream final : public point_stream {
  public:
    explicit point_span_stream(std::span<const point_xyz> points) : points_(points) {}

    std::uint64_t size() const override { return points_.size(); }

    std::span<const point_xyz> next() override { return std::exchange(points_, {}); }

  private:
    std::span<const point_xyz> points_;
};

} // namespace cloudthin
