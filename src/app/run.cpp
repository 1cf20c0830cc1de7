#include "app/run.hpp"

#include "app/normalize_path.hpp"
#include "app/progress_line.hpp"
#include "app/progress_stream.hpp"
#include "app/run_activity.hpp"
#include "app/warning_line.hpp"
#include "common/error.hpp"
#include "common/system_error_text.hpp"
#include "input/read_las_points.hpp"
#include "output/output_place.hpp"
#include "output/same_file.hpp"
#include "pcd/rounding_warning.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"
#include "thinning/apply_thinning.hpp"
#include "thinning/thinning_advice.hpp"

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudthin {
namespace {

bool is_missing(int stat_errno) {
    return stat_errno == ENOENT || stat_errno == ENOTDIR || stat_errno == ELOOP;
}

// Writing the output over the input (the same file through any link) would destroy the input
// before the conversion could be checked, so it is refused up front.
void refuse_output_over_input(const struct stat& input, const std::string& output_path) {
    if (leads_to_file(output_path, input))
        throw error("输出文件与输入文件是同一个文件, 为保护输入拒绝写入: " + output_path);
}

// Warnings go to standard error after the progress line is erased, flushed one by one so that
// they stay in order with the reports around them.
void warn(progress_line& line, const std::string& path, const std::optional<std::string>& text) {
    if (!text)
        return;
    line.erase();
    std::cerr << warning_line(path, *text) << '\n' << std::flush;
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
            std::cerr << "错误：输入文件不存在: " << input_path << '\n' << std::flush;
            return 1;
        }
        throw error("无法检查输入路径 " + input_path + ": " + describe_system_error(code));
    }
    refuse_output_over_input(input, output_path);
    line.set_label(input_path);

    // When the PCD itself goes to standard output, the reports must not mix into its bytes.
    std::ostream& report = leads_to_descriptor(output_path, STDOUT_FILENO) ? std::cerr : std::cout;

    // Each line is flushed as it is printed, so a log under a pipe follows the run.
    report << "读取: " << input_path << '\n' << std::flush;
    set_run_activity(run_phase::reading, input_path);
    std::unique_ptr<point_stream> points = read_las_points(input_path);
    const std::uint64_t loaded_count = points->size();
    report << "原始点数: " << loaded_count << '\n' << std::flush;
    points = std::make_unique<progress_stream>(std::move(points), progress_terminal(), input_path);
    set_run_activity(run_phase::thinning, input_path);
    // The thinning stage reports its count once voxels are finished, while the line may show.
    report_beside_line thinning_report(report, line);
    try {
        points = apply_thinning(std::move(points), options, thinning_report,
                                spill_folder_for(output_path), &line);
    } catch (const error& e) {
        // A parameter or a point the thinning cannot use: in a batch log, which file's run.
        rethrow_naming(input_path, e);
    }
    warn(line, input_path, thinning_advice(options, loaded_count));
    set_run_activity(run_phase::writing, output_path);
    line.erase();
    report << "写入: " << output_path << " (format=" << options.format << ")\n" << std::flush;
    if (options.format == "ascii") {
        write_pcd_ascii(output_path, *points);
        line.erase();
    } else {
        const pcd_write_summary summary = write_pcd_binary(output_path, *points);
        line.erase();
        warn(line, output_path, rounding_warning(summary));
    }
    clear_run_activity();
    report << "完成\n" << std::flush;
    return 0;
}

} // namespace cloudthin
