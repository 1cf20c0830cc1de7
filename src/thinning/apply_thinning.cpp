#include "thinning/apply_thinning.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "thinning/format_param.hpp"
#include "thinning/random_sampling.hpp"
#include "thinning/uniform_sampling.hpp"
#include "thinning/voxel_sampling.hpp"

namespace cloudthin {
namespace {

// Truncation toward zero; a huge parameter saturates, which keeps the same rows as its exact
// value would (only the first).
std::int64_t step_from(double param) {
    if (!std::isfinite(param))
        throw error("uniform 模式的抽稀参数必须是有限数, 实际为 " + format_param(param));
    if (param >= 0x1p63)
        return std::numeric_limits<std::int64_t>::max();
    if (param <= -0x1p63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(param);
}

// A fresh generator per run, seeded from the operating system's entropy source (named, so that
// the library does not pick a CPU instruction instead); 512 bits are plenty for one subset.
random_generator seeded_generator() {
    std::random_device entropy("/dev/urandom");
    std::array<std::uint32_t, 16> words;
    for (std::uint32_t& word : words)
        word = entropy();
    std::seed_seq seed(words.begin(), words.end());
    return random_generator(seed);
}

point_array run_mode(point_array points, const std::string& mode, double param) {
    if (mode == "uniform")
        return uniform_sampling(std::move(points), step_from(param));
    if (mode == "random") {
        random_generator generator = seeded_generator();
        return random_sampling(std::move(points), param, generator);
    }
    if (mode == "voxel")
        return voxel_sampling(std::move(points), param);
    throw error("未知的抽稀模式: " + mode);
}

} // namespace

point_array apply_thinning(point_array points, const run_options& options, std::ostream& report) {
    if (!options.sample_mode || !options.sample_param) {
        report << "未启用抽稀\n";
        return points;
    }
    const std::string& mode = *options.sample_mode;
    const double param = *options.sample_param;
    points = run_mode(std::move(points), mode, param);
    report << "抽稀模式: " << mode << ", 参数: " << format_param(param)
           << ", 抽稀后点数: " << points.size() << '\n';
    return points;
}

} // namespace cloudthin
