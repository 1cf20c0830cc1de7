#include "thinning/voxel/spilled_bucket.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin {
namespace {

using testing::temp_dir;

// A bucket's file keeps the points its grid makes from integers as those integers, and the
// others whole, and gives every point back in input order, after the sums written before them.
TEST(spilled_bucket, gives_points_back_in_input_order_as_integers_where_the_grid_makes_them) {
    temp_dir folder;
    const coordinate_transform grid{{0.01, 0.01, 0.001}, {500000.0, 4000000.0, 0.0}};
    std::vector<point_xyz> points;
    for (std::int32_t i = 0; i < 10; ++i)
        points.push_back(grid.apply(1000 + i, -2000 - 3 * i, 7 * i));
    // Off the grid: no integers give these back.
    points[3].x += 0.0001;
    points[7].z = 0.1234567;
    std::vector<stored_point> stored(points.size());
    std::vector<point_xyz> aside;
    point_grid(grid).store(points, stored.data(), aside);
    ASSERT_EQ(aside.size(), 2u);

    const std::vector<voxel_sums<voxel_key>> sums = {{{1, 2, 3}, 1.5, 2.5, 3.5, 2},
                                                     {{4, 5, 6}, -1.0, 0.0, 8.0, 1}};
    spilled_bucket bucket(folder.path().string(), grid);
    bucket.append_sums(std::span<const voxel_sums<voxel_key>>(sums), std::nullopt);
    bucket.append_batch(points, stored, 0, 6);
    bucket.append_batch(points, {}, 6, 8); // a batch read before its points were stored
    bucket.append_batch(points, stored, 8, 10);
    bucket.flush();
    EXPECT_EQ(bucket.sums_count(), 2u);
    EXPECT_EQ(bucket.point_count(), 10u);
    EXPECT_EQ(bucket.bytes(), 2 * sizeof(voxel_sums<voxel_key>) + 10 * sizeof(point_xyz));

    std::vector<voxel_sums<voxel_key>> sums_back;
    std::vector<point_xyz> points_back;
    bucket.for_each<voxel_key>(
        std::nullopt, [&](const voxel_sums<voxel_key>& v) { sums_back.push_back(v); },
        [&](const point_xyz& p) {
            EXPECT_EQ(sums_back.size(), 2u) << "a point before the sums";
            points_back.push_back(p);
        });
    ASSERT_EQ(sums_back.size(), 2u);
    EXPECT_EQ(sums_back[1].key, sums[1].key);
    EXPECT_EQ(sums_back[1].sum_z, 8.0);
    EXPECT_EQ(sums_back[1].count, 1u);
    EXPECT_EQ(points_back, points);

    // Whole: the two off the grid, and 6, whose batch came without integers.
    std::vector<std::size_t> whole;
    std::size_t as_integers = 0;
    std::size_t at = 0;
    bucket.for_each_as_written<voxel_key>(
        std::nullopt, [](const voxel_sums<voxel_key>&) {},
        [&](const point_xyz&) { whole.push_back(at++); },
        [&](const stored_point& s) {
            EXPECT_EQ(grid.apply(s.x, s.y, s.z), points[at]);
            ++as_integers;
            ++at;
        });
    EXPECT_EQ(whole, (std::vector<std::size_t>{3, 6, 7}));
    EXPECT_EQ(as_integers, 7u);
}

} // namespace
} // namespace cloudthin
