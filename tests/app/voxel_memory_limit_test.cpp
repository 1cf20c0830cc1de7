#include <gtest/gtest.h>

#include "support/run_binary.hpp"
#include "support/temp_dir.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Voxel thinning under an address-space limit far below what the cloud's voxels take: the run
// goes out of core and must give the same bytes as a run without the limit.

namespace cloudthin {
namespace {

using testing::child_settings;
using testing::read_text;
using testing::run_cloudthin;
using testing::temp_dir;

template <class T> void put(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A LAS 1.2 file of point format 0: scan lines across a 200 m strip at centimetre scale, and
// optionally one stray point 20 000 km away at the end.
void write_scan_lines(const std::filesystem::path& path, std::uint32_t count, bool stray) {
    constexpr std::size_t header_size = 227;
    constexpr std::size_t record_size = 20;
    const std::uint32_t points = count + (stray ? 1 : 0);
    std::string bytes(header_size + std::size_t{points} * record_size, '\0');
    std::memcpy(bytes.data(), "LASF", 4);
    bytes[24] = 1;
    bytes[25] = 2;
    put(bytes, 94, static_cast<std::uint16_t>(header_size));
    put(bytes, 96, static_cast<std::uint32_t>(header_size));
    bytes[104] = 0;
    put(bytes, 105, static_cast<std::uint16_t>(record_size));
    put(bytes, 107, points);
    for (std::size_t axis = 0; axis < 3; ++axis)
        put(bytes, 131 + 8 * axis, 0.01);
    std::int32_t high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    std::int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    for (std::uint32_t i = 0; i < points; ++i) {
        const std::uint32_t line = i / 2000;
        const std::uint32_t along = i % 2000;
        std::int32_t xyz[3] = {static_cast<std::int32_t>((line * 7) % 20000),
                               static_cast<std::int32_t>(along * 10 + line % 7),
                               static_cast<std::int32_t>(100 * std::sin(along / 50.0))};
        if (i == count)
            xyz[0] = 2'000'000'000;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            put(bytes, header_size + std::size_t{i} * record_size + 4 * axis, xyz[axis]);
            high[axis] = std::max(high[axis], xyz[axis]);
            low[axis] = std::min(low[axis], xyz[axis]);
        }
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        put(bytes, 179 + 16 * axis, high[axis] * 0.01);
        put(bytes, 187 + 16 * axis, low[axis] * 0.01);
    }
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Points whose voxels at 5 cm take about 200 MB (points are kept in 12 bytes while their voxels
// are open, and the means take 24 bytes a voxel), several times what the limit below leaves.
constexpr std::uint32_t points_beyond_the_limit = 6'000'000;

TEST(voxel_memory_limit, gives_the_same_bytes_out_of_core) {
#ifdef CLOUDTHIN_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit would leave";
#endif
    temp_dir dir;
    write_scan_lines(dir / "strip.las", points_beyond_the_limit, false);
    write_scan_lines(dir / "stray.las", points_beyond_the_limit, true);
    child_settings limited;
    limited.address_space_limit = rlim_t{150} << 20;
    struct row {
        const char* input;
        const char* voxel_size;
    };
    for (const row& r :
         {row{"strip.las", "0.05"}, row{"stray.las", "0.05"}, row{"strip.las", "2"}}) {
        SCOPED_TRACE(::testing::Message() << r.input << " " << r.voxel_size);
        const std::vector<std::string> args = {r.input, "free.pcd",       "--sample-mode",
                                               "voxel", "--sample-param", r.voxel_size};
        const auto free_run = run_cloudthin(args, dir.path());
        ASSERT_EQ(free_run.status, 0) << free_run.err;
        std::vector<std::string> limited_args = args;
        limited_args[1] = "limited.pcd";
        const auto limited_run = run_cloudthin(limited_args, dir.path(), limited);
        ASSERT_EQ(limited_run.status, 0) << limited_run.err;
        EXPECT_LT(limited_run.peak_rss_kib, 150 << 10);
        EXPECT_EQ(read_text(dir / "limited.pcd"), read_text(dir / "free.pcd"));
        std::string reports = free_run.out;
        reports.replace(reports.find("free.pcd"), 8, "limited.pcd");
        EXPECT_EQ(limited_run.out, reports);
        // The temporaries had no names.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 4u);
    }
}

TEST(voxel_memory_limit, fails_in_one_line_when_the_temporaries_cannot_grow) {
#ifdef CLOUDTHIN_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit would leave";
#endif
    temp_dir dir;
    write_scan_lines(dir / "strip.las", points_beyond_the_limit, false);
    child_settings limited;
    limited.address_space_limit = rlim_t{150} << 20;
    // Below what any temporary file takes, and the temporaries are written before the output.
    limited.file_size_limit = rlim_t{256} << 10;
    const auto result =
        run_cloudthin({"strip.las", "out.pcd", "--sample-mode", "voxel", "--sample-param", "0.05"},
                      dir.path(), limited);
    EXPECT_EQ(result.status, 1);
    // The output's folder, as the command line names it.
    EXPECT_EQ(result.err, "错误：无法写入 . 中的临时文件: 文件超出允许的大小 (File too large)\n");
    EXPECT_EQ(result.out.find("完成"), std::string::npos);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "only the input is left";
}

} // namespace
} // namespace cloudthin
