#include "pcd/rounding_warning.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace cloudthin {
namespace {

// Past a millimetre the warning names the error and where it arose, and says that ascii data
// does not help 32-bit readers: only a shift to a local origin keeps the precision.
TEST(rounding_warning, tells_what_keeps_the_precision) {
    struct row {
        pcd_write_summary summary;
        std::optional<std::string> text;
    };
    const row rows[] = {
        {{0.0, 0.0}, std::nullopt},
        {{1e-3, 40000.0}, std::nullopt},
        {{0.125, 4002467.67},
         "binary 数据以 32 位浮点数存储坐标, 舍入误差最大 0.125 (出现在绝对值为 4002467.67 "
         "的坐标上); "
         "PCD 文件头声明 SIZE 4 TYPE F, PCL 等 32 位读取程序读 --format ascii 的数据同样存为 32 "
         "位浮点数, 只有先将点云平移到局部原点才能保留毫米精度"},
        {{std::numeric_limits<double>::infinity(), 1e39},
         "binary 数据以 32 位浮点数存储坐标, 绝对值为 1e+39 的坐标超出其范围, 已写为 inf; PCD "
         "文件头声明 SIZE 4 TYPE F, PCL 等 32 位读取程序读 --format ascii 的数据同样无法表示它, "
         "请先将点云平移到局部原点"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.summary.largest_rounding_error);
        EXPECT_EQ(rounding_warning(r.summary), r.text);
    }
}

} // namespace
} // namespace cloudthin
