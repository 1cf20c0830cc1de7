#include "app/run.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <sys/stat.h>

#include "app/normalize_path.hpp"
#include "common/error.hpp"
#include "common/point_array_stream.hpp"
#include "input/read_las_points.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"
#include "thinning/apply_thinning.hpp"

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

} // namespace

int run(const run_options& options) {
    const std::string input_path = normalize_path(options.input);
    const std::string output_path = normalize_path(options.output);

    struct stat input {};
    if (::stat(input_path.c_str(), &input) != 0) {
        const int code = errno;
        if (is_missing(code)) {
            std::cerr << "错误：输入文件不存在: " << input_path << '\n';
            return 1;
        }
        throw error("无法检查输入路径 " + input_path + ": " + std::strerror(code));
    }
    refuse_output_over_input(input, output_path);

    std::cout << "读取: " << input_path << '\n';
    point_array points = collect_points(*read_las_points(input_path));
    std::cout << "原始点数: " << points.size() << '\n';
    const std::unique_ptr<point_stream> thinned =
        apply_thinning(std::make_unique<point_array_stream>(std::move(points)), options, std::cout);
    points = collect_points(*thinned);
    std::cout << "写入: " << output_path << " (format=" << options.format << ")\n";
    point_array_stream stream(std::move(points));
    if (options.format == "ascii")
        write_pcd_ascii(output_path, stream);
    else
        write_pcd_binary(output_path, stream);
    std::cout << "完成\n";
    return 0;
}

} // namespace cloudthin
