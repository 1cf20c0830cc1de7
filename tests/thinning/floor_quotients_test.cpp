#include "thinning/voxel/floor_quotients.hpp"

#include <gtest/gtest.h>

#include "thinning/voxel/voxel_coordinates.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// The voxel coordinates worked out several points at a time must be those worked out one by
// one, on every kind of coordinate: on a voxel edge and an ulp either side of it, negative,
// signed zeros, where the fast way stops being exact, beyond the 64-bit range, nan and
// infinities, and in runs of every length so that each leftover is met.

namespace cloudthin {
namespace {

std::vector<double> coordinates_near_edges(double voxel_size) {
    std::vector<double> cs = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    const double edges[] = {1, 3, 1e6, 5412044.75 / voxel_size, 0x1p51, 0x1p52, 0x1p62, 0x1p63};
    for (const double k : edges)
        for (const double sign : {1.0, -1.0}) {
            const double c = sign * k * voxel_size;
            cs.push_back(c);
            cs.push_back(std::nextafter(c, 0.0));
            cs.push_back(std::nextafter(c, 2 * c));
            cs.push_back(sign * (k + 0.5) * voxel_size);
        }
    std::mt19937_64 random(7);
    for (int i = 0; i < 200; ++i)
        cs.push_back(static_cast<double>(random() % 200000000) * 0.01 - 1e6);
    return cs;
}

TEST(floor_quotients, gives_the_coordinates_one_by_one_would) {
    for (const double voxel_size : {0.05, 0.1, 1.0, 3.0, 1e-300, 1e300}) {
        const std::vector<double> cs = coordinates_near_edges(voxel_size);
        // Every coordinate on every axis and in every place of a run of four points.
        std::vector<point_xyz> points;
        for (std::size_t i = 0; i < cs.size(); ++i)
            points.push_back({cs[i], cs[(i * 7 + 1) % cs.size()], cs[(i * 13 + 2) % cs.size()]});
        for (std::size_t first = 0; first < 4; ++first)
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3},
                                            std::size_t{5}, std::size_t{9}, points.size() - 4}) {
                const std::span<const point_xyz> run(points.data() + first, count);
                std::vector<std::int64_t> got(3 * count + 1, 12345);
                const bool fits = floor_quotients(run, voxel_size, got.data());
                bool all_fit = true;
                for (std::size_t i = 0; i < count; ++i) {
                    const double c[3] = {run[i].x, run[i].y, run[i].z};
                    for (std::size_t a = 0; a < 3; ++a) {
                        all_fit &= floor_fits_int64(c[a] / voxel_size);
                        ASSERT_EQ(got[3 * i + a], voxel_coordinate(c[a], voxel_size))
                            << "coordinate " << c[a] << " voxel size " << voxel_size;
                    }
                }
                EXPECT_EQ(fits, all_fit) << "voxel size " << voxel_size << " count " << count;
                EXPECT_EQ(got[3 * count], 12345) << "wrote past the run";
            }
    }
}

} // namespace
} // namespace cloudthin
