#include "pcd/rounding_warning.hpp"

#include <cmath>
#include <cstdio>

namespace cloudthin {
namespace {

// Coordinates moved by less than this in float32 are as exact as surveys are.
constexpr double rounding_worth_a_warning = 1e-3;

} // namespace

std::optional<std::string> rounding_warning(const pcd_write_summary& summary) {
    if (!(summary.largest_rounding_error > rounding_worth_a_warning))
        return std::nullopt;
    // Fixed notation reads best for survey coordinates; beyond that, the exponent form.
    const char* magnitude_format = summary.at_magnitude < 1e15 ? "%.2f" : "%.6g";
    char magnitude[64];
    std::snprintf(magnitude, sizeof magnitude, magnitude_format, summary.at_magnitude);
    char text[768];
    if (std::isinf(summary.largest_rounding_error))
        std::snprintf(text, sizeof text,
                      "binary 数据以 32 位浮点数存储坐标, 绝对值为 %s 的坐标超出其范围, 已写为 "
                      "inf; PCD 文件头声明 SIZE 4 TYPE F, PCL 等 32 位读取程序读 --format ascii "
                      "的数据同样无法表示它, 请先将点云平移到局部原点",
                      magnitude);
    else
        std::snprintf(
            text, sizeof text,
            "binary 数据以 32 位浮点数存储坐标, 舍入误差最大 %.3g (出现在绝对值为 %s "
            "的坐标上); PCD 文件头声明 SIZE 4 TYPE F, PCL 等 32 位读取程序读 --format "
            "ascii 的数据同样存为 32 位浮点数, 只有先将点云平移到局部原点才能保留毫米精度",
            summary.largest_rounding_error, magnitude);
    return std::string(text);
}

} // namespace cloudthin
