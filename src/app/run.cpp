#include "app/run.hpp"

#include <iostream>

#include "app/normalize_path.hpp"
#include "input/read_las_points.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"
#include "thinning/apply_thinning.hpp"

namespace cloudthin {

int run(const run_options& options) {
    const std::string input_path = normalize_path(options.input);
    const std::string output_path = normalize_path(options.output);
    std::cout << "读取: " << input_path << '\n';
    point_array points = read_las_points(input_path);
    std::cout << "原始点数: " << points.size() << '\n';
    points = apply_thinning(std::move(points), options, std::cout);
    std::cout << "写入: " << output_path << " (format=" << options.format << ")\n";
    if (options.format == "ascii")
        write_pcd_ascii(output_path, points);
    else
        write_pcd_binary(output_path, points);
    std::cout << "完成\n";
    return 0;
}

} // namespace cloudthin
