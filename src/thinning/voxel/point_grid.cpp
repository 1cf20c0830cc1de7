#include "thinning/voxel/point_grid.hpp"

namespace cloudthin {

point_grid::point_grid(std::optional<coordinate_transform> grid)
    : grid_(grid.value_or(coordinate_transform{})), has_grid_(grid.has_value()) {
    for (std::size_t axis = 0; axis < 3; ++axis)
        inverse_scale_[axis] = 1.0 / grid_.scale[axis];
}

bool point_grid::integer_of(double value, std::size_t axis, std::int32_t& out) const {
    const std::int32_t near = nearest_integers(double_pair{value, value}, axis)[0];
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
    // same bits. Two points at a time, an axis at once; an odd last point goes with itself.
    long_pair missed{0, 0};
    for (std::size_t i = 0; i < points.size(); i += 2) {
        const point_xyz& a = points[i];
        const point_xyz& b = i + 1 < points.size() ? points[i + 1] : a;
        const int_pair x = nearest_integers(double_pair{a.x, b.x}, 0);
        const int_pair y = nearest_integers(double_pair{a.y, b.y}, 1);
        const int_pair z = nearest_integers(double_pair{a.z, b.z}, 2);
        out[i] = {x[0], y[0], z[0]};
        if (i + 1 < points.size())
            out[i + 1] = {x[1], y[1], z[1]};
        missed |= (made_on(0, x) != double_pair{a.x, b.x}) |
                  (made_on(1, y) != double_pair{a.y, b.y}) |
                  (made_on(2, z) != double_pair{a.z, b.z});
    }
    if ((missed[0] | missed[1]) == 0)
        return;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const point_xyz& p = points[i];
        stored_point& s = out[i];
        if (integer_of(p.x, 0, s.x) && integer_of(p.y, 1, s.y) && integer_of(p.z, 2, s.z))
            continue;
        s = aside_point(aside.size());
        aside.push_back(p);
    }
}

void point_grid::points(std::span<const stored_point> stored, point_xyz* out) const {
    for (std::size_t i = 0; i < stored.size(); ++i)
        out[i] = point(stored[i]);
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
