/*
 * Checks the advice text for combinations of mode, parameter and point count, then holds that text
 * against what thinning really does. Each row of one table goes through thinning_advice, which
 * sees only the options and the count, and then the same options drive apply_thinning over a
 * numbered cloud read in blocks of three. The points collected from that stream decide whether
 * speaking or staying silent was right.
 */
#include "thinning/thinning_advice.hpp"

#include <gtest/gtest.h>

#include "thinning/apply_thinning.hpp"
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

// The advice names the option that is missing or the parameter that keeps everything; and
// whenever it speaks, the stage itself kept every point in input order, while the uniform and
// random parameters it lets pass thin a non-empty cloud.
TEST(thinning_advice, speaks_exactly_when_thinning_keeps_every_point) {
    struct row {
        std::optional<std::string> mode;
        std::optional<double> param;
        std::size_t n;
        std::optional<std::string> advice;
    };
    // Shared ending of the rows with 10 points; the row with a single point spells out its own
    // count.
    const std::string all10 = ", 抽稀不起作用, 输出保留全部 10 个点";
    // The rows sit on both sides of each boundary: uniform 1.9 is cut to step 1 and keeps
    // everything, while 2 is the first step that drops rows.
    const row rows[] = {
        {std::nullopt, std::nullopt, 10, std::nullopt},
        {"voxel", std::nullopt, 10, "只给了 --sample-mode voxel, 缺少 --sample-param, 未启用抽稀"},
        {std::nullopt, 0.5, 10, "只给了 --sample-param 0.5, 缺少 --sample-mode, 未启用抽稀"},
        {"uniform", 0, 10, "uniform 模式的参数 0.0 不大于 0" + all10},
        {"uniform", -3, 10, "uniform 模式的参数 -3.0 不大于 0" + all10},
        {"uniform", 0.5, 10, "uniform 模式的参数 0.5 取整为间隔 0, 间隔不大于 1" + all10},
        {"uniform", 1.9, 10, "uniform 模式的参数 1.9 取整为间隔 1, 间隔不大于 1" + all10},
        {"uniform", 2, 10, std::nullopt},
        {"uniform", 1e300, 10, std::nullopt},
        {"random", -inf, 10, "random 模式的参数 -inf 不大于 0" + all10},
        {"random", 1, 10, "random 模式的参数 1.0 是比例 (全部点), 不是数量 1" + all10},
        {"random", 0.99, 10, std::nullopt},
        {"random", 0.5, 1,
         "random 模式的比例 0.5 用在 1 个点上仍取到全部点, 抽稀不起作用, 输出保留全部 1 个点"},
        {"random", 10, 10, "random 模式的数量 10.0 不小于点数 10" + all10},
        {"random", 1e300, 10, "random 模式的数量 1e+300 不小于点数 10" + all10},
        {"random", 9.9, 10, std::nullopt},
        {"random", 1.5, 10, std::nullopt},
        {"random", 20, 0, std::nullopt},
        {"voxel", -0.0, 10, "voxel 模式的参数 -0.0 不大于 0" + all10},
        {"voxel", 0.5, 10, std::nullopt},
        {"voxel", inf, 10, std::nullopt},
    };
    for (const row& r : rows) {
        run_options options;
        options.sample_mode = r.mode;
        options.sample_param = r.param;
        SCOPED_TRACE(::testing::Message()
                     << r.mode.value_or("-") << " " << (r.param ? std::to_string(*r.param) : "-")
                     << " n=" << r.n);
        const std::optional<std::string> advice = thinning_advice(options, r.n);
        EXPECT_EQ(advice, r.advice);

        std::ostringstream report;
        // Declared before the stream, which holds a reference to it and so must be destroyed
        // first.
        input_reads reads;
        auto thinned = apply_thinning(
            std::make_unique<watched_stream>(numbered_points(r.n), 3, reads), options, report, ".");
        const point_array kept = collect(*thinned);
        if (advice) {
            EXPECT_EQ(kept, numbered_points(r.n));
        } else if (r.mode && r.param && *r.mode != "voxel" && r.n > 0) {
            // Voxel rows are left out because silence there promises nothing: the points lie 1
            // apart in x, so size 0.5 merges none. An empty cloud cannot shrink either.
            EXPECT_LT(kept.size(), r.n);
        }
    }
}

} // namespace
} // namespace cloudthin
