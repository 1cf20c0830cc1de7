#include "thinning/apply_thinning.hpp"

#include "common/error.hpp"
#include "thinning/format_shortest_decimal.hpp"
#include "thinning/random_sampling.hpp"
#include "thinning/uniform_sampling.hpp"
#include "thinning/voxel/voxel_sampling.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>

namespace cloudthin {
namespace {

// Truncation toward zero; a huge parameter saturates, which keeps the same rows as its exact
// value would (only the first).
std::int64_t step_from(double param) {
    if (!std::isfinite(param))
        throw error("uniform 模式的抽稀参数必须是有限数, 实际为 " + format_shortest_decimal(param));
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

// The random subset together with the generator it draws from, which must live as long.
class seeded_random_stream final : public point_stream {
  public:
    seeded_random_stream(std::unique_ptr<point_stream> points, double param)
        : generator_(std::make_unique<random_generator>(seeded_generator())),
          kept_(random_sampling(std::move(points), param, *generator_)) {}

    std::uint64_t size() const override { return kept_->size(); }
    std::span<const point_xyz> next() override { return kept_->next(); }

  private:
    std::unique_ptr<random_generator> generator_;
    std::unique_ptr<point_stream> kept_;
};

std::unique_ptr<point_stream> run_mode(std::unique_ptr<point_stream> points,
                                       const std::string& mode, double param,
                                       const std::string& spill_folder, phase_progress* progress,
                                       bool binary_output) {
    if (mode == "uniform")
        return uniform_sampling(std::move(points), step_from(param));
    if (mode == "random")
        return std::make_unique<seeded_random_stream>(std::move(points), param);
    if (mode == "voxel") {
        voxel_limits limits = voxel_limits_now(spill_folder, progress);
        limits.means_to_float32 = binary_output;
        return voxel_sampling(std::move(points), param, limits);
    }
    throw error("未知的抽稀模式: " + mode);
}

} // namespace

std::unique_ptr<point_stream> apply_thinning(std::unique_ptr<point_stream> points,
                                             const run_options& options, std::ostream& report,
                                             const std::string& spill_folder,
                                             phase_progress* progress) {
    if (!options.sample_mode || !options.sample_param) {
        report << "未启用抽稀\n" << std::flush;
        return points;
    }
    const std::string& mode = *options.sample_mode;
    const double param = *options.sample_param;
    // Binary data keeps float32 coordinates only.
    points =
        run_mode(std::move(points), mode, param, spill_folder, progress, options.format != "ascii");
    report << "抽稀模式: " << mode << ", 参数: " << format_shortest_decimal(param)
           << ", 抽稀后点数: " << points->size() << '\n'
           << std::flush;
    return points;
}

} // namespace cloudthin
