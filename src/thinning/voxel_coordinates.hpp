#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/point_array.hpp"

namespace cloudthin {

// The voxel coordinates of a batch of points, floor(c / voxel_size) on each axis, with their
// lowest and highest value per axis.
class voxel_coordinates {
  public:
    // Works out the coordinates of `points`, whose first is point number `first_number` of the
    // cloud (counting from 1). Throws error for the first point with a nan coordinate or a
    // voxel coordinate beyond the signed 64-bit range.
    void compute(std::span<const point_xyz> points, double voxel_size, std::uint64_t first_number);

    std::size_t size() const { return size_; }
    const std::int64_t* axis(std::size_t a) const { return axes_[a].data(); }
    std::int64_t at(std::size_t a, std::size_t i) const { return axes_[a][i]; }
    const std::array<std::int64_t, 3>& low() const { return low_; }
    const std::array<std::int64_t, 3>& high() const { return high_; }

  private:
    std::array<std::vector<std::int64_t>, 3> axes_;
    std::size_t size_ = 0;
    std::array<std::int64_t, 3> low_{};
    std::array<std::int64_t, 3> high_{};
};

} // namespace cloudthin
