#include <gtest/gtest.h>

#include "common/error.hpp"
#include "pcd/binary_records.hpp"
#include "pcd/pcd_write_summary.hpp"
#include "support/shared_data.hpp"
#include "support/temp_dir.hpp"
#include "support/unnamed_temporaries_refused.hpp"
#include "thinning/thinning_points.hpp"
#include "thinning/voxel/voxel_sampling.hpp"
#include "thinning/voxel_reference.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// Voxel thinning through every way the engine can take: the table, buckets in memory that carry
// their sums on or keep their points, and temporary files split again when they do not fit, with
// budgets and thresholds made small so that small clouds reach them. Each result is compared
// with a plain comparison sort.

namespace cloudthin {
namespace {

using testing::lattice_cloud;
using testing::reference_voxel_sampling;
using testing::same_points;
using testing::stream_of;
using testing::temp_dir;

// Thresholds a few thousand points reach.
voxel_tuning small_tuning() {
    voxel_tuning t;
    t.table_voxels_to_judge_early = 128;
    t.table_voxels_to_weigh = 512;
    t.window_points = 2048;
    t.bucket_voxels = 256;
    t.points_to_compact = 64;
    t.points_to_split = 2048;
    t.free_point_bytes_to_keep = 0;
    return t;
}

struct way {
    const char* name;
    std::uint64_t memory_budget;
    voxel_tuning tuning;
};

// Files finished out of core on several threads.
voxel_tuning on_threads(voxel_tuning t) {
    t.budget_per_finishing_thread = 1;
    return t;
}

// The ways on one thread, and the files out of core finished on several: two tests, so that
// they run side by side.
std::vector<way> one_thread_ways() {
    return {
        {"the table alone", std::uint64_t{1} << 40, voxel_tuning{}},
        {"buckets in memory", std::uint64_t{1} << 40, small_tuning()},
        {"out of core from the first batch", 256 << 10, small_tuning()},
        {"out of core part-way", std::uint64_t{3} << 20, small_tuning()},
    };
}

std::vector<way> threaded_ways() {
    return {
        {"out of core from the first batch, files on threads", 256 << 10,
         on_threads(small_tuning())},
        {"out of core part-way, files on threads", std::uint64_t{3} << 20,
         on_threads(small_tuning())},
    };
}

std::vector<way> ways() {
    std::vector<way> all = one_thread_ways();
    for (const way& w : threaded_ways())
        all.push_back(w);
    return all;
}

std::size_t entries_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// The grid lattice_cloud's points are made on, as a file's points are on theirs.
const coordinate_transform lattice_grid{{0.01, 0.01, 0.001}, {0.0, 0.0, 0.0}};

std::unique_ptr<point_stream> thinned(const point_array& points, double voxel_size, const way& w,
                                      const std::filesystem::path& folder, std::size_t block,
                                      std::optional<coordinate_transform> grid,
                                      bool to_float32 = false) {
    voxel_limits limits;
    limits.memory_budget = w.memory_budget;
    limits.spill_folder = folder.string();
    limits.max_spill_files = 32;
    limits.tuning = w.tuning;
    limits.means_to_float32 = to_float32;
    auto means = voxel_sampling(stream_of(points, block, grid), voxel_size, limits);
    // Whatever went to disk has no name there.
    EXPECT_EQ(entries_in(folder), 0u);
    return means;
}

point_array thin(const point_array& points, double voxel_size, const way& w,
                 const std::filesystem::path& folder, std::size_t block = 65536,
                 std::optional<coordinate_transform> grid = lattice_grid) {
    return testing::collect(*thinned(points, voxel_size, w, folder, block, grid));
}

struct cloud {
    const char* name;
    point_array points;
    std::optional<coordinate_transform> grid = lattice_grid;
    std::size_t block = 65536; // points a stream block: from half a batch, one a batch
};

// Clouds that take each way somewhere: voxels met again long after (a cloud read twice), late
// points that crowd into one corner (so that their file outgrows the budget and is split again),
// a stray point far away met late (the keys are packed again, then no longer fit one word). The
// points off the lattice (the crowded corner, the stray points) are kept aside whole, as is
// every point of a cloud that comes without a grid.
std::vector<cloud> clouds() {
    const point_array scattered = lattice_cloud(40000, 5, 1500);
    point_array twice = scattered;
    twice.insert(twice.end(), scattered.begin(), scattered.end());
    point_array four_times = twice;
    four_times.insert(four_times.end(), twice.begin(), twice.end());
    point_array crowded = scattered;
    for (const point_xyz& p : lattice_cloud(60000, 6, 1500))
        crowded.push_back({p.x / 64 + 14, p.y / 64 + 14, p.z});
    point_array stray = twice;
    stray.insert(stray.begin() + 50000, {std::ldexp(0.05, 30), 1, -1});
    // A first batch that keeps to a few hundred voxels, so that the table stays until a later
    // window of points finds new voxels.
    point_array settled_then_new;
    for (int round = 0; round < 110; ++round)
        settled_then_new.insert(settled_then_new.end(), scattered.begin(), scattered.begin() + 600);
    settled_then_new.insert(settled_then_new.end(), scattered.begin() + 600, scattered.end());
    // A first batch of which one point in twenty comes back to a voxel: too many to leave the
    // table early, few enough to leave it at the first weighing.
    const point_array wide = lattice_cloud(130000, 8, 1500);
    point_array some_twice(wide.begin(), wide.begin() + 62000);
    some_twice.insert(some_twice.end(), wide.begin(), wide.begin() + 3536);
    some_twice.insert(some_twice.end(), wide.begin() + 62000, wide.end());
    point_array very_far = stray;
    very_far.insert(very_far.begin() + 60000, {-1e15, 1e15, -1e15});
    return {{"voxels met again", twice},
            {"late points crowd one corner", crowded},
            {"a stray point met late", stray},
            {"few voxels at first, then many", settled_then_new},
            {"a first batch with one point in twenty met twice", some_twice},
            {"coordinates too far apart for one word", very_far},
            {"a cloud without a grid, in several batches", four_times, std::nullopt, 32768}};
}

void expect_the_reference_means(const std::vector<way>& taken) {
    temp_dir folder;
    for (const cloud& c : clouds())
        for (double voxel_size : {0.003, 0.05, 1.0}) {
            const point_array expected = reference_voxel_sampling(c.points, voxel_size);
            for (const way& w : taken)
                EXPECT_TRUE(same_points(
                    thin(c.points, voxel_size, w, folder.path(), c.block, c.grid), expected))
                    << c.name << ", size " << voxel_size << ", " << w.name;
        }
}

TEST(voxel_engine, gives_the_same_means_whichever_way_it_takes) {
    expect_the_reference_means(one_thread_ways());
}

TEST(voxel_engine, gives_the_same_means_with_files_finished_on_threads) {
    expect_the_reference_means(threaded_ways());
}

// For an output that keeps float32 only, buckets finished in memory keep their means narrowed:
// the binary records of the means given are those of the exact means, and the stream tells what
// narrowing cost just as the binary writer would have found it from the exact means. The other
// ways give the exact means. Files out of core are written and finished on one thread and on
// several.
TEST(voxel_engine, narrows_means_for_a_float32_output_and_tells_what_it_cost) {
    temp_dir folder;
    const auto records_of = [](const point_array& points, pcd_write_summary& rounding) {
        std::vector<char> records(points.size() * binary_record_size);
        pack_binary_records_tracking_rounding(points, records.data(), rounding);
        return records;
    };
    std::size_t narrowed_runs = 0;
    for (const cloud& c : clouds())
        for (double voxel_size : {0.003, 0.05, 1.0}) {
            const point_array expected = reference_voxel_sampling(c.points, voxel_size);
            pcd_write_summary writer_finds;
            const std::vector<char> expected_records = records_of(expected, writer_finds);
            for (const way& w : ways()) {
                SCOPED_TRACE(std::string(c.name) + ", size " + std::to_string(voxel_size) + ", " +
                             w.name);
                const auto means =
                    thinned(c.points, voxel_size, w, folder.path(), c.block, c.grid, true);
                const std::optional<float32_rounding> rounded = means->rounded_to_float32();
                const point_array got = testing::collect(*means);
                if (!rounded) {
                    EXPECT_TRUE(same_points(got, expected));
                    continue;
                }
                ++narrowed_runs;
                pcd_write_summary nothing_more;
                EXPECT_EQ(records_of(got, nothing_more), expected_records);
                EXPECT_EQ(nothing_more.largest_rounding_error, 0.0);
                EXPECT_EQ(rounded->largest_error, writer_finds.largest_rounding_error);
                EXPECT_EQ(rounded->at_magnitude, writer_finds.at_magnitude);
            }
        }
    // Clouds whose points come back to their voxels keep the table, whose means are exact; the
    // others have buckets in memory one way at least.
    EXPECT_GE(narrowed_runs, 10u);
}

// Passes over the same ground: the first, of several batches, finds a new voxel with nearly
// every point, so the table is left at once and the buckets keep their points; the later passes
// come back to those voxels, and the buckets, weighed again as they are cut, carry sums on.
TEST(voxel_engine, sums_the_later_passes_over_the_same_ground) {
    temp_dir folder;
    const point_array ground = lattice_cloud(100000, 7, 1500);
    point_array passes;
    for (int pass = 0; pass < 6; ++pass)
        passes.insert(passes.end(), ground.begin(), ground.end());
    // Cut in two, the pieces are soon full again, of points that came back.
    voxel_tuning tuning = small_tuning();
    tuning.points_to_split = 1024;
    tuning.split_ways = 2;
    const way in_memory{"buckets in memory", std::uint64_t{1} << 40, tuning};
    EXPECT_TRUE(same_points(thin(passes, 0.003, in_memory, folder.path()),
                            reference_voxel_sampling(passes, 0.003)));
}

// Voxels of two or three points each: too many points to keep for long, too few to carry sums
// on at once. The buckets count their points' voxels again as they grow (some find it pays,
// some not yet), and carry their sums on once a sample of the later passes' points finds the
// voxels summed.
TEST(voxel_engine, weighs_again_the_buckets_that_nearly_carry_sums_on) {
    temp_dir folder;
    const point_array ground = lattice_cloud(60000, 11, 1500);
    point_array pass;
    for (std::size_t i = 0; i < ground.size(); ++i)
        pass.insert(pass.end(), i % 2 == 0 ? 2 : 3, ground[i]);
    // A batch of points that each start a voxel first, so that the table is left early.
    point_array passes = lattice_cloud(70000, 12, 1500);
    passes.insert(passes.end(), pass.begin(), pass.end());
    passes.insert(passes.end(), ground.begin(), ground.end());
    passes.insert(passes.end(), ground.begin(), ground.end());
    passes.insert(passes.end(), pass.begin(), pass.end());
    const way in_memory{"buckets in memory", std::uint64_t{1} << 40, small_tuning()};
    EXPECT_TRUE(same_points(thin(passes, 0.003, in_memory, folder.path()),
                            reference_voxel_sampling(passes, 0.003)));
}

TEST(voxel_engine, sums_one_voxel_of_every_point_on_disk) {
    temp_dir folder;
    const point_array points = lattice_cloud(50000, 9, 1000);
    const double everywhere = std::numeric_limits<double>::infinity();
    const point_array expected = reference_voxel_sampling(points, everywhere);
    ASSERT_EQ(expected.size(), 1u);
    for (const way& w : ways())
        EXPECT_TRUE(same_points(thin(points, everywhere, w, folder.path(), 7), expected)) << w.name;
}

TEST(voxel_engine, passes_an_empty_cloud_on_with_any_budget) {
    temp_dir folder;
    for (const way& w : ways())
        EXPECT_TRUE(thin({}, 0.5, w, folder.path()).empty()) << w.name;
}

// A budget that no file fits: the files are split while there is room for more, and then
// finished as they are, so that a cloud of many voxels does not end in a file for each.
TEST(voxel_engine, makes_no_more_files_than_it_may_open_when_nothing_fits) {
    temp_dir folder;
    const point_array points = lattice_cloud(40000, 3, 1000);
    voxel_limits limits;
    limits.memory_budget = 256;
    limits.spill_folder = folder.path().string();
    limits.max_spill_files = 16;
    const std::uint64_t before = testing::unnamed_temporaries_asked_for();
    const point_array got =
        testing::collect(*voxel_sampling(stream_of(points, 4096), 0.003, limits));
    const std::uint64_t made = testing::unnamed_temporaries_asked_for() - before;
    EXPECT_TRUE(same_points(got, reference_voxel_sampling(points, 0.003)));
    // Each split leaves one file more at least, and makes at most as many as there is room for.
    EXPECT_LE(made, limits.max_spill_files * limits.max_spill_files);
}

TEST(voxel_engine, reports_a_folder_it_cannot_write_to) {
    temp_dir folder;
    const std::filesystem::path missing = folder / "missing";
    voxel_limits limits;
    limits.memory_budget = 4096;
    limits.spill_folder = missing.string();
    try {
        voxel_sampling(stream_of(lattice_cloud(20000, 2, 1000), 4096), 0.01, limits);
        FAIL() << "no error";
    } catch (const error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("无法在 " + missing.string() + " 中创建临时文件"), std::string::npos)
            << message;
    }
}

} // namespace
} // namespace cloudthin
