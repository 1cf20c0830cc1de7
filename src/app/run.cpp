#include "app/run.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/normalize_path.hpp"
#include "app/progress_line.hpp"
#include "app/progress_stream.hpp"
#include "app/run_activity.hpp"
#include "app/warning_line.hpp"
#include "common/error.hpp"
#include "common/system_error_text.hpp"
#include "input/read_las_points.hpp"
#include "pcd/output_place.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"
#include "thinning/apply_thinning.hpp"
#include "thinning/thinning_advice.hpp"

namespace cloudthin {
namespace {

bool is_missing(int stat_errno) {
    return stat_errno == ENOENT || stat_errno == ENOTDIR || stat_errno == ELOOP;
}

// Writing the output over the input (the same file through any link) would destroy the input
// before the conversion could be checked, so it is refused up front.
void refuse_output_over_input(const struct stat& input, const std::string& output_path) {
    struct stat output {};
    if (::stat(output_path.c_str(), &output) != 0)
        return;
    if (output.st_dev == input.st_dev && output.st_ino == input.st_ino)
        throw error("输出文件与输入文件是同一个文件, 为保护输入拒绝写入: " + output_path);
}

// Coordinates moved by less than this in float32 are as exact as surveys are; beyond it the
// user is told once.
constexpr double rounding_worth_a_warning = 1e-3;

void warn_about_rounding(const pcd_write_summary& summary) {
    if (!(summary.largest_rounding_error > rounding_worth_a_warning))
        return;
    // Fixed notation reads best for survey coordinates; beyond that, the exponent form.
    const char* magnitude_format = summary.at_magnitude < 1e15 ? "%.2f" : "%.6g";
    char magnitude[64];
    std::snprintf(magnitude, sizeof magnitude, magnitude_format, summary.at_magnitude);
    char line[512];
    if (std::isinf(summary.largest_rounding_error))
        std::snprintf(line, sizeof line,
                      "警告：binary 数据以 32 位浮点数存储坐标, 绝对值为 %s 的坐标超出其范围, "
                      "已写为 inf; 需要完整精度请改用 --format ascii",
                      magnitude);
    else
        std::snprintf(line, sizeof line,
                      "警告：binary 数据以 32 位浮点数存储坐标, 舍入误差最大 %.3g "
                      "(出现在绝对值为 %s 的坐标上); 需要完整精度请改用 --format ascii "
                      "或先将点云平移到局部原点",
                      summary.largest_rounding_error, magnitude);
    std::cerr << line << std::endl;
}

} // namespace

int run(const run_options& options) {
    // The steps after the reading draw here; made first, so that it outlives the streams that
    // hold it and its delay counts from the start of the run.
    progress_line line(progress_terminal());
    const std::string input_path = normalize_path(options.input);
    const std::string output_path = normalize_path(options.output);

    struct stat input {};
    if (::stat(input_path.c_str(), &input) != 0) {
        const int code = errno;
        if (is_missing(code)) {
            std::cerr << "错误：输入文件不存在: " << input_path << std::endl;
            return 1;
        }
        throw error("无法检查输入路径 " + input_path + ": " + describe_system_error(code));
    }
    refuse_output_over_input(input, output_path);

    // When the PCD itself goes to standard output, the reports must not mix into its bytes.
    std::ostream& report = leads_to_descriptor(output_path, STDOUT_FILENO) ? std::cerr : std::cout;

    // Each line is flushed as it is printed, so a log under a pipe follows the run.
    report << "读取: " << input_path << std::endl;
    set_run_activity(run_phase::reading, input_path);
    std::unique_ptr<point_stream> points = read_las_points(input_path);
    const std::uint64_t loaded_count = points->size();
    report << "原始点数: " << loaded_count << std::endl;
    points = std::make_unique<progress_stream>(std::move(points), progress_terminal());
    set_run_activity(run_phase::thinning, input_path);
    // The thinning stage reports its count once voxels are finished, while the line may show.
    report_beside_line thinning_report(report, line);
    points = apply_thinning(std::move(points), options, thinning_report,
                            spill_folder_for(output_path), &line);
    if (const std::optional<std::string> advice = thinning_advice(options, loaded_count)) {
        line.erase();
        std::cerr << warning_line(input_path, *advice) << std::endl;
    }
    set_run_activity(run_phase::writing, output_path);
    line.erase();
    report << "写入: " << output_path << " (format=" << options.format << ")" << std::endl;
    if (options.format == "ascii") {
        write_pcd_ascii(output_path, *points);
        line.erase();
    } else {
        const pcd_write_summary summary = write_pcd_binary(output_path, *points);
        line.erase();
        warn_about_rounding(summary);
    }
    clear_run_activity();
    report << "完成" << std::endl;
    return 0;
}

} // namespace cloudthin
