#pragma once

#include "common/coordinate_transform.hpp"
#include "common/point_array.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace cloudthin {

// A point as the engine keeps it while its voxel is open: the three integers its coordinates
// were made from, half the room of the coordinates. A point no integers give back bit for bit
// is kept aside whole, and its integers then mark it and number it (see point_grid).
struct stored_point {
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;
};

static_assert(sizeof(stored_point) == 12);

// Turns points into stored points and back under the integers and scales of the cloud's file.
// Points that the grid cannot give back exactly (none for a file's own points, every point of a
// cloud without a grid) are kept whole in a list aside.
class point_grid {
  public:
    explicit point_grid(std::optional<coordinate_transform> grid);

    // Stores `points` in `out`; those the grid cannot give back go to the end of `aside`, which
    // the stored points then number from `aside.size()` as it was.
    void store(std::span<const point_xyz> points, stored_point* out,
               std::vector<point_xyz>& aside) const;

    // Takes over stored points that number the points of `aside` from 0: they go to this grid's
    // own list, and the stored points are numbered again to match.
    void take_aside(std::span<stored_point> stored, std::span<const point_xyz> aside);

    point_xyz point(const stored_point& s) const {
        if (s.x == aside_mark) [[unlikely]]
            return aside_[aside_number(s)];
        return grid_.apply(s.x, s.y, s.z);
    }

    // Whether a stored point stands for a point kept aside whole.
    static bool kept_aside(const stored_point& s) { return s.x == aside_mark; }

    const coordinate_transform& transform() const { return grid_; }

    // The coordinates of a run of stored points.
    void points(std::span<const stored_point> stored, point_xyz* out) const;

    // Bytes of the points kept aside.
    std::uint64_t held_bytes() const { return aside_.capacity() * sizeof(point_xyz); }

    // Once no stored point refers to the list any more.
    void forget_aside() { aside_ = {}; }

  private:
    static constexpr std::int32_t aside_mark = std::numeric_limits<std::int32_t>::min();

    static std::uint64_t aside_number(const stored_point& s) {
        return std::uint64_t{static_cast<std::uint32_t>(s.y)} << 32 |
               static_cast<std::uint32_t>(s.z);
    }
    static stored_point aside_point(std::uint64_t number) {
        return {aside_mark, static_cast<std::int32_t>(static_cast<std::uint32_t>(number >> 32)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(number))};
    }

    // Finds the integer whose coordinate is exactly `value` on `axis`, if there is one near where
    // the scale puts it.
    bool integer_of(double value, std::size_t axis, std::int32_t& out) const;

    // Two values side by side, for the compiler to work on at once.
    using double_pair = double __attribute__((vector_size(16)));
    using int_pair = std::int32_t __attribute__((vector_size(8)));
    using long_pair = std::int64_t __attribute__((vector_size(16)));

    // The nearest integers to two coordinates on `axis`, clamped inside the range where the mark
    // and a neighbour on either side stay apart from every point's own integers; a value that is
    // not a number gives the lowest.
    int_pair nearest_integers(double_pair values, std::size_t axis) const {
        const double_pair lowest = {-2147483646.0, -2147483646.0};
        const double_pair highest = {2147483646.0, 2147483646.0};
        const double_pair half = {0.5, 0.5};
        double_pair at = (values - grid_.offset[axis]) * inverse_scale_[axis];
        at = at > lowest ? at : lowest;
        at = at < highest ? at : highest;
        return __builtin_convertvector(at < 0 ? at - half : at + half, int_pair);
    }
    double_pair made_on(std::size_t axis, int_pair n) const {
        return __builtin_convertvector(n, double_pair) * grid_.scale[axis] + grid_.offset[axis];
    }

    // The coordinate of integer `n` on `axis`, as the cloud's points were made.
    double made_on(std::size_t axis, std::int32_t n) const {
        return static_cast<double>(n) * grid_.scale[axis] + grid_.offset[axis];
    }

    coordinate_transform grid_;
    bool has_grid_;
    std::array<double, 3> inverse_scale_{};
    std::vector<point_xyz> aside_;
};

} // namespace cloudthin
