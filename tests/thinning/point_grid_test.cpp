#include "thinning/voxel/point_grid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace cloudthin {
namespace {

bool same_bits(const point_xyz& a, const point_xyz& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

// Stores the points and reads them back through a grid that took the batch's aside list.
std::vector<point_xyz> round_trip(point_grid& grid, const std::vector<point_xyz>& points,
                                  std::size_t& kept_aside) {
    std::vector<stored_point> stored(points.size());
    std::vector<point_xyz> aside;
    grid.store(points, stored.data(), aside);
    kept_aside = aside.size();
    grid.take_aside(stored, aside);
    std::vector<point_xyz> back;
    for (const stored_point& s : stored)
        back.push_back(grid.point(s));
    return back;
}

TEST(point_grid, gives_every_point_back_bit_for_bit_on_the_grid_or_aside) {
    const coordinate_transform survey{{0.001, 0.001, 0.0001}, {500000.0, 4100000.0, -12.5}};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int unknown = -1;
    const struct {
        const char* name;
        coordinate_transform grid;
        std::vector<std::array<std::int32_t, 3>> integers; // points made as a file's are
        std::vector<point_xyz> others;                     // points not made so
        int aside;                                         // how many go aside
    } cases[] = {
        {"a survey grid",
         survey,
         {{0, 0, 0},
          {1, -1, 7},
          {2147483000, -2147483000, 123456789},
          {-123456, 654321, -2147480000}},
         {{500000.0005, 4100000.0, 0.0}, {1e300, 4100000.0, 0.0}, {inf, 0, 0}, {0, nan, 0}},
         4},
        // Points two and four at a time, with no point to look at again: each axis its own
        // scale and offset, so that an axis taken for another shows.
        {"points on the grid alone",
         survey,
         {{0, 0, 0},
          {1, -1, 7},
          {2147483000, -2147483000, 123456789},
          {-123456, 654321, -2147480000},
          {9, 8, 7},
          {-5, 600000, 3},
          {77777, -1, 0},
          {1, 2, 3},
          {-2147483000, 2147483000, -123456789},
          {40, -40, 4000},
          {12345678, 87654321, -1}},
         {},
         0},
        // The lowest integer is the mark of a point aside; the highest is a point's own.
        {"the ends of the integers",
         {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}},
         {{-2147483646, 0, 0}, {2147483647, 2147483647, 2147483647}},
         {{-2147483648.0, 0, 0}},
         1},
        // Far finer than a double tells apart at the offset: many integers give the same point,
        // and the nearest may not be one of them.
        {"a scale finer than the coordinates",
         {{1e-12, 1e-12, 1e-12}, {1e9, -1e9, 3.0}},
         {{5, 6, 7}, {-2000000000, 0, 1}, {2000000000, -1999999999, 123456}},
         {},
         unknown},
    };
    for (const auto& c : cases) {
        point_grid grid(c.grid);
        std::vector<point_xyz> points;
        for (const auto& n : c.integers)
            points.push_back(c.grid.apply(n[0], n[1], n[2]));
        points.insert(points.end(), c.others.begin(), c.others.end());
        std::size_t aside = 0;
        const std::vector<point_xyz> back = round_trip(grid, points, aside);
        ASSERT_EQ(back.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_TRUE(same_bits(back[i], points[i])) << c.name << ", point " << i;
        if (c.aside != unknown) {
            EXPECT_EQ(aside, static_cast<std::size_t>(c.aside)) << c.name;
        }
    }
}

TEST(point_grid, numbers_the_points_kept_aside_across_batches) {
    point_grid grid(std::nullopt);
    std::vector<point_xyz> first{{0.1, 0.2, 0.3}, {1.5, -2.5, 3.25}};
    std::vector<point_xyz> second{{-7.0, 8.0, 9.5}};
    std::size_t aside = 0;
    const std::vector<point_xyz> back_first = round_trip(grid, first, aside);
    EXPECT_EQ(aside, 2u);
    const std::vector<point_xyz> back_second = round_trip(grid, second, aside);
    EXPECT_EQ(aside, 1u);
    EXPECT_TRUE(same_bits(back_first[0], first[0]));
    EXPECT_TRUE(same_bits(back_first[1], first[1]));
    EXPECT_TRUE(same_bits(back_second[0], second[0]));
    EXPECT_GE(grid.held_bytes(), 3 * sizeof(point_xyz));
}

} // namespace
} // namespace cloudthin
