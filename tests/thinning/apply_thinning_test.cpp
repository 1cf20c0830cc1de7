#include "thinning/apply_thinning.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "thinning/thinning_points.hpp"

#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace cloudthin {
namespace {

using testing::collect;
using testing::input_reads;
using testing::numbered_points;
using testing::watched_stream;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

run_options options_for(std::optional<std::string> mode, std::optional<double> param) {
    run_options options;
    options.sample_mode = std::move(mode);
    options.sample_param = param;
    return options;
}

TEST(apply_thinning, runs_the_chosen_mode_and_reports_it) {
    struct row {
        std::optional<std::string> mode;
        std::optional<double> param;
        std::size_t n;
        const char* report;
        bool unchanged = false;
    };
    for (const row& r : {
             row{std::nullopt, std::nullopt, 10, "未启用抽稀\n", true},
             row{"voxel", std::nullopt, 10, "未启用抽稀\n", true},
             row{std::nullopt, 0.5, 10, "未启用抽稀\n", true},
             row{"uniform", 3, 10, "抽稀模式: uniform, 参数: 3.0, 抽稀后点数: 4\n"},
             row{"uniform", 2.9, 10, "抽稀模式: uniform, 参数: 2.9, 抽稀后点数: 5\n"},
             row{"uniform", 0.5, 10, "抽稀模式: uniform, 参数: 0.5, 抽稀后点数: 10\n", true},
             row{"uniform", -2.5, 10, "抽稀模式: uniform, 参数: -2.5, 抽稀后点数: 10\n", true},
             row{"uniform", 1e300, 10, "抽稀模式: uniform, 参数: 1e+300, 抽稀后点数: 1\n"},
             row{"uniform", -1e300, 10, "抽稀模式: uniform, 参数: -1e+300, 抽稀后点数: 10\n", true},
             row{"uniform", 10000, 10, "抽稀模式: uniform, 参数: 10000.0, 抽稀后点数: 1\n"},
             row{"uniform", 5, 0, "抽稀模式: uniform, 参数: 5.0, 抽稀后点数: 0\n", true},
             row{"random", 0.25, 10, "抽稀模式: random, 参数: 0.25, 抽稀后点数: 2\n"},
             row{"random", 1.5, 10, "抽稀模式: random, 参数: 1.5, 抽稀后点数: 1\n"},
             row{"random", -inf, 10, "抽稀模式: random, 参数: -inf, 抽稀后点数: 10\n", true},
             row{"random", 0.00001, 0, "抽稀模式: random, 参数: 1e-05, 抽稀后点数: 0\n", true},
             row{"voxel", 100, 10, "抽稀模式: voxel, 参数: 100.0, 抽稀后点数: 2\n"},
             row{"voxel", -0.0, 10, "抽稀模式: voxel, 参数: -0.0, 抽稀后点数: 10\n", true},
             row{"voxel", 0.5, 0, "抽稀模式: voxel, 参数: 0.5, 抽稀后点数: 0\n", true},
         }) {
        SCOPED_TRACE(r.report);
        std::ostringstream report;
        input_reads reads;
        auto thinned =
            apply_thinning(std::make_unique<watched_stream>(numbered_points(r.n), 3, reads),
                           options_for(r.mode, r.param), report, ".");
        EXPECT_EQ(report.str(), r.report);
        // Voxel thinning has read everything when it reports (unless it had nothing to do);
        // the others report before reading any point.
        const bool averages = r.mode == "voxel" && r.param && *r.param > 0 && r.n > 0;
        if (averages) {
            EXPECT_EQ(reads.points, r.n);
        } else {
            EXPECT_EQ(reads.calls, 0);
        }
        const point_array points = collect(*thinned);
        EXPECT_EQ(reads.points, r.n) << "every input point is read";
        if (r.unchanged) {
            EXPECT_EQ(points, numbered_points(r.n));
        }
    }
}

TEST(apply_thinning, fails_without_a_report_for_a_parameter_it_cannot_use) {
    struct row {
        const char* mode;
        double param;
    };
    for (row r : {row{"uniform", inf}, row{"uniform", -inf}, row{"uniform", nan},
                  row{"random", inf}, row{"random", nan}, row{"voxel", nan}}) {
        SCOPED_TRACE(::testing::Message() << r.mode << " " << r.param);
        std::ostringstream report;
        input_reads reads;
        EXPECT_THROW(apply_thinning(std::make_unique<watched_stream>(numbered_points(10), 3, reads),
                                    options_for(r.mode, r.param), report, "."),
                     error);
        EXPECT_EQ(report.str(), "");
        EXPECT_EQ(reads.calls, 0);
    }
}

TEST(apply_thinning, draws_a_new_random_subset_every_run) {
    const run_options options = options_for("random", 0.5);
    std::ostringstream report;
    const point_array first = collect(
        *apply_thinning(testing::stream_of(numbered_points(1000), 64), options, report, "."));
    const point_array second = collect(
        *apply_thinning(testing::stream_of(numbered_points(1000), 64), options, report, "."));
    ASSERT_EQ(first.size(), 500u);
    EXPECT_NE(first, second); // equal with probability 1 / C(1000, 500)
}

} // namespace
} // namespace cloudthin
