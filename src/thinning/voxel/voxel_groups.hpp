#pragma once

#include "thinning/voxel/voxel_coordinates.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin {

// The points of a batch grouped by voxel: `order()` lists the batch's point numbers voxel by
// voxel, the voxels in ascending (ix, iy, iz) order and each voxel's points in input order.
class voxel_groups {
  public:
    // The most points a batch may have: their numbers take `index_bits` bits.
    static constexpr unsigned index_bits = 16;
    static constexpr std::size_t max_points = std::size_t{1} << index_bits;

    void group(const voxel_coordinates& coordinates);

    std::size_t count() const { return begins_.size() - 1; }
    // Group g is order()[begin(g)] to order()[begin(g + 1) - 1].
    std::uint32_t begin(std::size_t g) const { return begins_[g]; }
    const std::uint32_t* order() const { return order_.data(); }

  private:
    void sort_packed(const voxel_coordinates& coordinates, const unsigned (&bits)[3]);
    void sort_wide(const voxel_coordinates& coordinates);

    std::vector<std::uint64_t> items_;
    std::vector<std::uint64_t> scratch_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> begins_;
};

} // namespace cloudthin
