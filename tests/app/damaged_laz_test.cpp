#include <gtest/gtest.h>

#include "support/laz_file_builder.hpp"
#include "support/run_binary.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::build_laz;
using testing::laz_layout;
using testing::run_cloudthin;
using testing::temp_dir;

void write_file(const fs::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::byte> cut(const std::vector<std::byte>& bytes, std::size_t length) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Sets the first byte of the XY layer's size in a one-point layered chunk: its layers then
// reach past the chunk's end, although every byte of the file is there.
std::vector<std::byte> damaged(std::vector<std::byte> bytes, std::size_t chunk_start) {
    bytes[chunk_start + 30 + 4] = std::byte{0x40};
    return bytes;
}

std::string cut_short(std::size_t chunk, std::size_t first_point, const char* where,
                      std::size_t file_size) {
    return "LAZ 文件被截断: 文件在第 " + std::to_string(chunk) + " / 40 个数据块 (从第 " +
           std::to_string(first_point) + " 个点起) " + where + ", 只有 " +
           std::to_string(file_size) + " 字节";
}

// Files cut short or damaged at known places, run through the whole program on several threads:
// one diagnostic line that names the first failing chunk in file order and says whether the file
// ends early or the chunk's bytes are wrong, status 1, nothing left beside the input. A file cut
// inside its chunk table still holds every point, and is read as a file without one.
TEST(damaged_laz, diagnostics_name_the_chunk_and_tell_cut_from_damaged) {
    // 40 chunks of three points, the last of two, so chunk and point numbers differ.
    const auto pointwise = build_laz(laz_layout::pointwise, 3, 119);
    const auto& p = pointwise.chunk_starts;
    const auto layered = build_laz(laz_layout::layered, 1, 40);
    const auto& l = layered.chunk_starts;
    const auto variable = build_laz(laz_layout::pointwise, 3, 119, true);
    ASSERT_EQ(p.size(), 40u);
    ASSERT_EQ(l.size(), 40u);

    struct row {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message; // empty: read completely
    };
    const row rows[] = {
        {"in_header.laz", cut(pointwise.bytes, 200), "LAS 文件头不完整: 文件只有 200 字节"},
        {"in_table.laz", cut(pointwise.bytes, pointwise.table_at + 10), ""},
        {"in_record_12.laz", cut(pointwise.bytes, p[11] + 10),
         cut_short(12, 34, "中途结束", p[11] + 10)},
        {"in_stream_12.laz", cut(pointwise.bytes, p[12] - 1),
         cut_short(12, 34, "中途结束", p[12] - 1)},
        {"before_last.laz", cut(pointwise.bytes, p[39]), cut_short(40, 118, "之前结束", p[39])},
        {"layered_in_12.laz", cut(layered.bytes, l[11] + 40),
         cut_short(12, 12, "中途结束", l[11] + 40)},
        {"layered_before_last.laz", cut(layered.bytes, l[39]),
         cut_short(40, 40, "之前结束", l[39])},
        {"layered_damaged_12.laz", damaged(layered.bytes, l[11]),
         "LAZ 第 12 / 40 个数据块 (从第 12 个点起) 损坏: 图层数据超出数据块末尾"},
        {"layered_damaged_12_and_30.laz", damaged(damaged(layered.bytes, l[29]), l[11]),
         "LAZ 第 12 / 40 个数据块 (从第 12 个点起) 损坏: 图层数据超出数据块末尾"},
        {"variable_table_lost.laz", cut(variable.bytes, variable.chunk_starts[20]),
         "LAZ 文件被截断: 文件只有 " + std::to_string(variable.chunk_starts[20]) +
             " 字节, 在块表结束之前结束; 没有块表无法读取大小可变的数据块"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const temp_dir dir;
        write_file(dir / r.name, r.bytes);
        const auto result = run_cloudthin({r.name, "cloud.pcd"}, dir.path());
        if (r.message.empty()) {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_NE(result.out.find("原始点数: 119\n"), std::string::npos) << result.out;
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "错误：" + std::string(r.name) + ": " + r.message + "\n");
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path>{r.name});
    }
}

} // namespace
} // namespace cloudthin
