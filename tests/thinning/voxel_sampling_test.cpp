#include "thinning/voxel/voxel_sampling.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/shared_data.hpp"
#include "thinning/thinning_points.hpp"
#include "thinning/voxel_reference.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace cloudthin {
namespace {

using testing::block_sizes;
using testing::collect;
using testing::input_reads;
using testing::lattice_cloud;
using testing::reference_voxel_sampling;
using testing::same_points;
using testing::stream_of;
using testing::watched_stream;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double big = 0x1p53; // 2^53 + 1 rounds back to 2^53, so sums of it depend on order

struct voxel_case {
    const char* name;
    double voxel_size;
    point_array points;
    point_array expected;
};

std::vector<voxel_case> voxel_cases() {
    return {
        {"a point on a face belongs to the upper voxel",
         0.5,
         {{0.5, 0, 0}, {0.99, 0, 0}, {-0.5, 0, 0}, {-0.1, 0, 0}, {0.49, 0, 0}},
         {{(0.0 + -0.5 + -0.1) / 2, 0, 0}, {0.49, 0, 0}, {(0.0 + 0.5 + 0.99) / 2, 0, 0}}},
        {"the floor applies to the rounded quotient (0.3 / 0.1 < 3)",
         0.1,
         {{0.3, 0, 0}, {0.31, 0, 0}, {0.25, 0, 0}},
         {{(0.0 + 0.3 + 0.25) / 2, 0, 0}, {0.31, 0, 0}}},
        {"two points share a voxel, one is alone",
         1,
         {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {1.1, 0, 0}},
         {{(0.0 + 0.1 + 0.2) / 2, (0.0 + 0.1 + 0.2) / 2, (0.0 + 0.1 + 0.2) / 2}, {1.1, 0, 0}}},
        {"voxels come in signed (ix, iy, iz) order",
         1,
         {{0.5, 7.5, -6.5},
          {1.5, -8.5, -8.5},
          {0.5, -4.5, 0.5},
          {-0.5, 9.5, 9.5},
          {0.5, -4.5, -0.5},
          {-3e6, 0, 0}},
         {{-3e6, 0, 0},
          {-0.5, 9.5, 9.5},
          {0.5, -4.5, -0.5},
          {0.5, -4.5, 0.5},
          {0.5, 7.5, -6.5},
          {1.5, -8.5, -8.5}}},
        {"each voxel sums its points in input order",
         1e16,
         {{2e16, big, 0}, {0, 1, 0}, {2e16, 1, 0}, {0, 1, 0}, {2e16, 1, 0}, {0, big, 0}},
         {{0, (0.0 + 1 + 1 + big) / 3, 0}, {2e16, (0.0 + big + 1 + 1) / 3, 0}}},
        {"a single point comes out exactly, but -0 becomes +0",
         1,
         {{-0.0, 1.25, -3.5}, {0.1, -0.0, 0.7}},
         {{0.1, 0.0, 0.7}, {0.0, 1.25, -3.5}}},
        {"one voxel holds the whole cloud",
         100,
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}},
         {{(0.0 + 1 + 4 + 7) / 3, (0.0 + 2 + 5 + 8) / 3, (0.0 + 3 + 6 + 10) / 3}}},
        {"an infinite size puts every finite point in voxel (0, 0, 0)",
         inf,
         {{-1e300, -0.0, 2}, {1e300, 4, -8}, {3, 0.5, 1}},
         {{(0.0 + -1e300 + 1e300 + 3) / 3, (0.0 + -0.0 + 4 + 0.5) / 3, (0.0 + 2 + -8 + 1) / 3}}},
        {"the lowest 64-bit voxel coordinate still fits", 1, {{-0x1p63, 0, 0}}, {{-0x1p63, 0, 0}}},
        {"one axis spans all 64 bits of the key",
         1,
         {{0, 0, 0x1p62}, {0, 0, -0x1p63}},
         {{0, 0, -0x1p63}, {0, 0, 0x1p62}}},
        {"no points", 0.5, {}, {}},
        {"size 0 leaves the points as they are",
         0,
         {{3, 3, 3}, {-1, -1, -1}, {3, 3, 3}},
         {{3, 3, 3}, {-1, -1, -1}, {3, 3, 3}}},
        {"a negative size leaves the points as they are",
         -2,
         {{3, 3, 3}, {-1, -1, -1}, {-0.0, 0, 0}},
         {{3, 3, 3}, {-1, -1, -1}, {-0.0, 0, 0}}},
        {"size -inf leaves the points as they are",
         -inf,
         {{3, 3, 3}, {nan, 1, 1}},
         {{3, 3, 3}, {nan, 1, 1}}},
    };
}

point_array voxels(const point_array& points, double voxel_size, std::size_t block = 65536) {
    return collect(*voxel_sampling(stream_of(points, block), voxel_size));
}

TEST(voxel_sampling, averages_each_occupied_voxel_in_voxel_order) {
    for (const voxel_case& c : voxel_cases())
        for (std::size_t block : block_sizes) {
            SCOPED_TRACE(::testing::Message() << c.name << ", block " << block);
            EXPECT_TRUE(same_points(voxels(c.points, c.voxel_size, block), c.expected));
        }
}

TEST(voxel_sampling, reads_the_whole_input_before_it_returns) {
    for (std::size_t block : block_sizes) {
        SCOPED_TRACE(block);
        const point_array points = {{0, 0, 0}, {5, 5, 5}, {0.5, 0.5, 0.5}, {9, 9, 9}, {5, 5, 6}};
        input_reads reads;
        const auto means =
            voxel_sampling(std::make_unique<watched_stream>(points, block, reads), 1);
        EXPECT_EQ(reads.points, points.size());
        EXPECT_EQ(means->size(), 4u);
        EXPECT_TRUE(
            same_points(collect(*means), {{0.25, 0.25, 0.25}, {5, 5, 5}, {5, 5, 6}, {9, 9, 9}}));
    }
}

TEST(voxel_sampling, passes_the_input_on_when_there_is_nothing_to_do) {
    struct row {
        double voxel_size;
        std::size_t n;
    };
    for (row r : {row{0, 3}, row{-0.0, 3}, row{-2, 3}, row{-inf, 3}, row{0.5, 0}}) {
        SCOPED_TRACE(r.voxel_size);
        input_reads reads;
        auto input = std::make_unique<watched_stream>(point_array(r.n, {1, 2, 3}), 2, reads);
        point_stream* const original = input.get();
        EXPECT_EQ(voxel_sampling(std::move(input), r.voxel_size).get(), original);
        EXPECT_EQ(reads.calls, 0);
    }
}

// A stream that announces more points than 32-bit entry numbers can name, so that the index
// takes 64-bit slots, but yields only a few.
class overstated_stream final : public point_stream {
  public:
    explicit overstated_stream(point_array points) : points_(std::move(points), 2) {}
    std::uint64_t size() const override { return std::uint64_t{1} << 32; }
    std::span<const point_xyz> next() override { return points_.next(); }

  private:
    point_array_stream points_;
};

TEST(voxel_sampling, gives_the_same_voxels_with_64_bit_entry_numbers) {
    for (const voxel_case& c : voxel_cases()) {
        if (c.points.empty() || !(c.voxel_size > 0))
            continue;
        SCOPED_TRACE(c.name);
        const auto means =
            voxel_sampling(std::make_unique<overstated_stream>(c.points), c.voxel_size);
        EXPECT_TRUE(same_points(collect_points(*means), c.expected));
    }
}

bool inside(const point_array& points, double reach) {
    for (const point_xyz& p : points)
        if (!(std::abs(p.x) < reach && std::abs(p.y) < reach && std::abs(p.z) < reach))
            return false;
    return true;
}

// Two outliers at +-size * 2^e widen every axis to e + 2 bits: up to e = 19 the three offsets
// still pack into one key, from e = 20 they do not. The groups and their order must not change.
TEST(voxel_sampling, gives_the_same_voxels_whatever_the_spans) {
    for (int e : {10, 19, 20, 60})
        for (voxel_case c : voxel_cases()) {
            const double reach = std::ldexp(c.voxel_size, e);
            if (!(c.voxel_size > 0 && c.voxel_size < inf) || !inside(c.points, reach))
                continue;
            SCOPED_TRACE(::testing::Message() << c.name << ", e = " << e);
            c.points.push_back({reach, reach, reach});
            c.points.push_back({-reach, -reach, -reach});
            c.expected.insert(c.expected.begin(), point_xyz{-reach, -reach, -reach});
            c.expected.push_back({reach, reach, reach});
            EXPECT_TRUE(same_points(voxels(c.points, c.voxel_size, 3), c.expected));
        }
}

// A lattice cloud with optional outliers at +-size * 2^e that widen every axis to e + 2 bits: at
// 51 bits the voxel keys still pack into one word, at 81 they do not; the outliers also spread
// the first batch so far that its points are grouped by a comparison sort.
TEST(voxel_sampling, matches_a_comparison_sort_on_a_larger_cloud) {
    const point_array cloud = lattice_cloud(70000, 3, 3000);
    for (double voxel_size : {1.0, 0.05, 0.003})
        for (int e : {0, 15, 19, 25}) {
            SCOPED_TRACE(::testing::Message() << "size " << voxel_size << ", e = " << e);
            point_array points = cloud;
            if (e != 0) {
                const double reach = std::ldexp(voxel_size, e);
                points.insert(points.begin() + 1000, {reach, -reach, reach});
                points.insert(points.begin() + 5, {-reach, reach, -reach});
            }
            for (std::size_t block : block_sizes)
                EXPECT_TRUE(same_points(voxels(points, voxel_size, block),
                                        reference_voxel_sampling(points, voxel_size)))
                    << "block " << block;
        }
}

// Scan lines across a strip, the order airborne clouds come in, with voxels mostly of one point:
// the index grows many times on the way.
TEST(voxel_sampling, matches_a_comparison_sort_on_scan_lines) {
    point_array points;
    for (int line = 0; line < 400; ++line)
        for (int k = 0; k < 1000; ++k) {
            const int across = line % 2 == 0 ? k : 999 - k;
            points.push_back({across * 0.02 - 7, line * 0.03, std::sin(across * 0.01) * 3});
        }
    for (double voxel_size : {0.01, 0.5})
        EXPECT_TRUE(
            same_points(voxels(points, voxel_size), reference_voxel_sampling(points, voxel_size)))
            << "size " << voxel_size;
}

// Clouds of several batches: voxels met again long after their first points, batches whose
// voxels interleave with every earlier batch's, a voxel for almost every point (size 0.005),
// and clouds that widen part-way: far up, and then far out on every axis, until the voxel
// coordinates no longer pack into one word.
TEST(voxel_sampling, matches_a_comparison_sort_across_batches) {
    const point_array scattered = lattice_cloud(150000, 11, 2000);
    point_array twice = scattered;
    twice.insert(twice.end(), scattered.begin(), scattered.end());

    struct row {
        const char* name;
        point_array points;
    };
    std::vector<row> rows = {{"scattered", scattered}, {"every voxel met twice", twice}};
    point_array widening = twice;
    widening.insert(widening.begin() + 100000, {0, 0, std::ldexp(0.05, 20)});
    rows.push_back({"widening up", widening});
    const double reach = std::ldexp(0.05, 22);
    widening.insert(widening.begin() + 200000, {reach, -reach, reach});
    widening.insert(widening.begin() + 250000, {-reach, reach, -reach});
    rows.push_back({"widening up and out", std::move(widening)});
    for (const row& r : rows)
        for (double voxel_size : {0.005, 0.05, 1.0})
            for (std::size_t block : {std::size_t{7}, std::size_t{65536}})
                EXPECT_TRUE(same_points(voxels(r.points, voxel_size, block),
                                        reference_voxel_sampling(r.points, voxel_size)))
                    << r.name << ", size " << voxel_size << ", block " << block;
}

// Spans of 22 + 21 + 21 bits fill the packed key, so the highest voxel's key is all ones, the
// same as a batch whose voxels are all used up; later batches leave such batches behind.
TEST(voxel_sampling, gives_the_voxel_with_a_key_of_all_ones_last) {
    const point_xyz highest{0x1p22 - 0.5, 0x1p21 - 0.5, 0x1p21 - 0.5};
    for (std::size_t at : {std::size_t{1}, std::size_t{100000}}) {
        point_array points;
        for (int i = 0; i < 150000; ++i)
            points.push_back({i % 4096 + 0.5, i / 4096 + 0.5, 0.5});
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), highest);
        const point_array means = voxels(points, 1);
        ASSERT_EQ(means.size(), 150001u);
        EXPECT_TRUE(same_points({means.back()}, {highest})) << "highest point at " << at;
        EXPECT_TRUE(same_points(means, reference_voxel_sampling(points, 1)));
    }
}

TEST(voxel_sampling, rejects_what_has_no_voxel_coordinate) {
    struct row {
        const char* name;
        double voxel_size;
        point_array points;
        const char* message_part;
    };
    for (const row& r : {
             row{"nan size", nan, {{1, 2, 3}}, "nan"},
             row{"nan size, no points", nan, {}, "nan"},
             row{"quotient beyond 2^63", 1e-14, {{0, 0, 0}, {0, 1e5, 0}}, "64 位整数"},
             row{"quotient of exactly 2^63", 1, {{0, 0, 0x1p63}}, "64 位整数"},
             row{"quotient overflows to infinity", 1e-300, {{1e10, 0, 0}}, "64 位整数"},
             row{"infinite coordinate", 1, {{0, -inf, 0}}, "64 位整数"},
             row{"infinite coordinate and size", inf, {{inf, 0, 0}}, "64 位整数"},
             row{"nan coordinate", 1, {{0, 0, 0}, {1, 1, 1}, {2, nan, 2}}, "第 3 个点"},
             row{"nan coordinates on a whole axis", 1, {{0, 0, nan}}, "第 1 个点"},
             row{"nan coordinate, wide spans",
                 1,
                 {{-0x1p60, -0x1p60, -0x1p60}, {0x1p60, 0x1p60, 0x1p60}, {nan, 0, 0}},
                 "第 3 个点"},
         }) {
        SCOPED_TRACE(r.name);
        try {
            voxels(r.points, r.voxel_size);
            ADD_FAILURE() << "no error";
        } catch (const error& e) {
            EXPECT_NE(std::string(e.what()).find(r.message_part), std::string::npos) << e.what();
        }
    }
}

// The first point in input order without a voxel coordinate decides the error; within a point a
// nan coordinate comes before a coordinate out of range.
TEST(voxel_sampling, reports_the_first_point_without_a_voxel) {
    struct row {
        point_array points;
        const char* message;
    };
    for (const row& r : {
             row{{{0, 0, 0}, {1, 2, 1e300}, {nan, 0, 0}},
                 "体素坐标无法表示为 64 位整数: 坐标 1e+300 ÷ 体素大小 0.5"},
             row{{{0, 0, 0}, {nan, 0, 0}, {1, 2, 1e300}},
                 "第 2 个点的坐标是 nan, 无法确定所属体素"},
             row{{{0, 0, 0}, {-inf, 0, nan}}, "第 2 个点的坐标是 nan, 无法确定所属体素"},
             row{{{0, 0, 0}, {1, -inf, 1e300}},
                 "体素坐标无法表示为 64 位整数: 坐标 -inf ÷ 体素大小 0.5"},
         })
        for (std::size_t block : block_sizes) {
            SCOPED_TRACE(::testing::Message() << r.message << ", block " << block);
            try {
                voxels(r.points, 0.5, block);
                ADD_FAILURE() << "no error";
            } catch (const error& e) {
                EXPECT_STREQ(e.what(), r.message);
            }
        }
}

TEST(voxel_sampling, rejects_a_nan_size_before_reading) {
    input_reads reads;
    EXPECT_THROW(voxel_sampling(std::make_unique<watched_stream>(point_array(3), 1, reads), nan),
                 error);
    EXPECT_EQ(reads.calls, 0);
}

} // namespace
} // namespace cloudthin
