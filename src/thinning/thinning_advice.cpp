/*
 * Goes through the ways the options can leave every point in place and returns the text for the
 * first that applies, or nothing. Missing options come first, so the later cases can read both the
 * mode and the parameter; the parameter's sign comes next, then what each mode makes of it.
 */
#include "thinning/thinning_advice.hpp"

#include "thinning/format_shortest_decimal.hpp"
#include "thinning/random_keep_count.hpp"

namespace cloudthin {
namespace {

std::string keeps_all(std::uint64_t point_count) {
    return ", 抽稀不起作用, 输出保留全部 " + std::to_string(point_count) + " 个点";
}

} // namespace

std::optional<std::string> thinning_advice(const run_options& options, std::uint64_t point_count) {
    if (!options.sample_mode && !options.sample_param)
        return std::nullopt;
    if (!options.sample_param)
        return "只给了 --sample-mode " + *options.sample_mode + ", 缺少 --sample-param, 未启用抽稀";
    const std::string param = format_shortest_decimal(*options.sample_param);
    if (!options.sample_mode)
        return "只给了 --sample-param " + param + ", 缺少 --sample-mode, 未启用抽稀";

    const std::string& mode = *options.sample_mode;
    const double value = *options.sample_param;
    // Settled before the random case below, since random_keep_count is defined only for a param
    // above 0.
    if (value <= 0)
        return mode + " 模式的参数 " + param + " 不大于 0" + keeps_all(point_count);
    // The step is the value with its fraction cut off: 1.9 is reported as 1 and 0.5 as 0.
    if (mode == "uniform" && value < 2)
        return "uniform 模式的参数 " + param + " 取整为间隔 " + (value < 1 ? "0" : "1") +
               ", 间隔不大于 1" + keeps_all(point_count);
    // On an empty cloud every parameter keeps everything, which says nothing about the options.
    if (mode != "random" || point_count == 0 || random_keep_count(point_count, value) < point_count)
        return std::nullopt;
    if (value == 1)
        return "random 模式的参数 1.0 是比例 (全部点), 不是数量 1" + keeps_all(point_count);
    // A small share can still cover a tiny cloud: 0.3 of one point keeps that point, as at least
    // one is kept.
    if (value < 1)
        return "random 模式的比例 " + param + " 用在 " + std::to_string(point_count) +
               " 个点上仍取到全部点" + keeps_all(point_count);
    return "random 模式的数量 " + param + " 不小于点数 " + std::to_string(point_count) +
           keeps_all(point_count);
}

} // namespace cloudthin
