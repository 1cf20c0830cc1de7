#include "thinning/voxel/point_grid.hpp"

namespace cloudthin {

point_grid::point_grid(std::optional<coordinate_transform> grid)
    : grid_(grid.value_or(coordinate_transform{})), has_grid_(grid.has_value()) {
    for (std::size_t axis = 0; axis < 3; ++axis)
        inverse_scale_[axis] = 1.0 / grid_.scale[axis];
}

namespace {

// The integer nearest to `at`, clamped inside the range where the mark and a neighbour on either
// side stay apart from every point's own integers; a value that is not a number gives the lowest.
std::int32_t nearest_integer(double at) {
    constexpr double lowest = -2147483646.0;
    constexpr double highest = 2147483646.0;
    at = at > lowest ? at : lowest;
    at = at < highest ? at : highest;
    return static_cast<std::int32_t>(at < 0 ? at - 0.5 : at + 0.5);
}

} // namespace

bool point_grid::integer_of(double value, std::size_t axis, std::int32_t& out) const {
    const std::int32_t near = nearest_integer((value - grid_.offset[axis]) * inverse_scale_[axis]);
    // The product is rounded: the integer may be a neighbour of the nearest.
    for (const std::int32_t candidate : {near, near - 1, near + 1}) {
        if (made_on(axis, candidate) == value) {
            out = candidate;
            return true;
        }
    }
    return false;
}

void point_grid::store(std::span<const point_xyz> points, stored_point* out,
                       std::vector<point_xyz>& aside) const {
    if (!has_grid_) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            out[i] = aside_point(aside.size());
            aside.push_back(points[i]);
        }
        return;
    }
    // Nearly every point is its nearest integers; the others are looked at again below. A zero's
    // sign is not told apart: sums start from +0.0, and adding either zero to them gives the
    // same bits.
    bool all_made = true;
    std::size_t i = 0;
    // Two points at a time, an axis at once.
    long_pair missed{0, 0};
    for (; i + 2 <= points.size(); i += 2) {
        const point_xyz& a = points[i];
        const point_xyz& b = points[i + 1];
        const int_pair x = nearest_integers(double_pair{a.x, b.x}, 0);
        const int_pair y = nearest_integers(double_pair{a.y, b.y}, 1);
        const int_pair z = nearest_integers(double_pair{a.z, b.z}, 2);
        out[i] = {x[0], y[0], z[0]};
        out[i + 1] = {x[1], y[1], z[1]};
        missed |= (made_on(0, x) != double_pair{a.x, b.x}) |
                  (made_on(1, y) != double_pair{a.y, b.y}) |
                  (made_on(2, z) != double_pair{a.z, b.z});
    }
    all_made = (missed[0] | missed[1]) == 0;
    for (; i < points.size(); ++i) {
        const point_xyz& p = points[i];
        const std::int32_t x = nearest_integer((p.x - grid_.offset[0]) * inverse_scale_[0]);
        const std::int32_t y = nearest_integer((p.y - grid_.offset[1]) * inverse_scale_[1]);
        const std::int32_t z = nearest_integer((p.z - grid_.offset[2]) * inverse_scale_[2]);
        out[i] = {x, y, z};
        all_made = all_made && made_on(0, x) == p.x && made_on(1, y) == p.y && made_on(2, z) == p.z;
    }
    if (all_made)
        return;
    for (i = 0; i < points.size(); ++i) {
        const point_xyz& p = points[i];
        stored_point& s = out[i];
        if (made_on(0, s.x) == p.x && made_on(1, s.y) == p.y && made_on(2, s.z) == p.z)
            continue;
        if (integer_of(p.x, 0, s.x) && integer_of(p.y, 1, s.y) && integer_of(p.z, 2, s.z))
            continue;
        s = aside_point(aside.size());
        aside.push_back(p);
    }
}
void point_grid::take_aside(std::span<stored_point> stored, std::span<const point_xyz> aside) {
    if (aside.empty())
        return;
    const std::uint64_t first = aside_.size();
    aside_.insert(aside_.end(), aside.begin(), aside.end());
    for (stored_point& s : stored)
        if (s.x == aside_mark)
            s = aside_point(first + aside_number(s));
}

} // namespace cloudthin
