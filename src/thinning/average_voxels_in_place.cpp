#include "thinning/average_voxels_in_place.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/large_allocator.hpp"
#include "thinning/radix_sort_in_place.hpp"

namespace cloudthin {
namespace {

using key_vector = std::vector<std::uint64_t, large_allocator<std::uint64_t>>;
template <class index_t> using index_vector = std::vector<index_t, large_allocator<index_t>>;

// The points sort together with their x offsets and input positions; y and z offsets are worked
// out again from the point when needed, which is slow but needs no more memory. The key ends in
// the input position, so the sorted order is voxel order with each voxel in input order.
template <class index_t> struct axis_records {
    point_array& points;
    key_vector& x_offsets;
    index_vector<index_t>& positions;
    unsigned position_bits;
    const voxel_grid& grid;

    struct value {
        point_xyz point;
        std::uint64_t x_offset;
        index_t position;
    };
    std::size_t size() const { return points.size(); }
    value get(std::size_t at) const { return {points[at], x_offsets[at], positions[at]}; }
    void set(std::size_t at, const value& v) {
        points[at] = v.point;
        x_offsets[at] = v.x_offset;
        positions[at] = v.position;
    }
    unsigned field_count() const { return 4; }
    unsigned field_bits(unsigned field) const {
        return field < 3 ? grid.axes[field].bits : position_bits;
    }
    std::uint64_t field(const value& v, unsigned field) const {
        switch (field) {
        case 0:
            return v.x_offset;
        case 1:
            return grid.axes[1].offset(v.point.y);
        case 2:
            return grid.axes[2].offset(v.point.z);
        default:
            return v.position;
        }
    }
    bool same_voxel(std::size_t a, std::size_t b) const {
        const value va = get(a);
        const value vb = get(b);
        return va.x_offset == vb.x_offset && field(va, 1) == field(vb, 1) &&
               field(va, 2) == field(vb, 2);
    }
};

// Replaces each run of one voxel's points by their mean, front to back: the mean of run g goes
// to row g, which no later run needs. Sums start from +0.0.
template <class records> void average_runs(const records& rows, point_array& points) {
    const std::size_t n = points.size();
    std::size_t written = 0;
    for (std::size_t first = 0; first < n;) {
        double sum_x = 0.0;
        double sum_y = 0.0;
        double sum_z = 0.0;
        std::size_t end = first;
        for (; end < n && rows.same_voxel(end, first); ++end) {
            sum_x += points[end].x;
            sum_y += points[end].y;
            sum_z += points[end].z;
        }
        const auto count = static_cast<double>(end - first);
        points[written++] = {sum_x / count, sum_y / count, sum_z / count};
        first = end;
    }
    points.resize(written);
}

template <class index_t> void average_with_positions(point_array& points, const voxel_grid& grid) {
    const std::size_t n = points.size();
    key_vector x_offsets(n);
    index_vector<index_t> positions(n);
    for (std::size_t i = 0; i < n; ++i) {
        x_offsets[i] = grid.axes[0].offset(points[i].x);
        positions[i] = static_cast<index_t>(i);
    }
    const auto position_bits = static_cast<unsigned>(std::bit_width(n - 1));
    axis_records<index_t> rows{points, x_offsets, positions, position_bits, grid};
    radix_sort_in_place<axis_records<index_t>>::sort(rows);
    average_runs(rows, points);
}

} // namespace

void average_voxels_in_place(point_array& points, const voxel_grid& grid) {
    if (points.size() <= std::numeric_limits<std::uint32_t>::max())
        average_with_positions<std::uint32_t>(points, grid);
    else
        average_with_positions<std::uint64_t>(points, grid);
}

} // namespace cloudthin
