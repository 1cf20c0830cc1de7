#include <gtest/gtest.h>

#include "support/run_binary.hpp"
#include "support/shared_data.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::patched;
using testing::read_file;
using testing::run_cloudthin;
using testing::temp_dir;

const fs::path test_data = CLOUDTHIN_TEST_DATA;

// Resident memory the whole process may use on a small file, whatever its header declares.
constexpr long small_peak_kib = 32 * 1024;

std::size_t u32_at(const std::vector<std::byte>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, &bytes.at(at), sizeof value);
    return value;
}

// Offset of the LASzip description's body (the VLR's payload).
std::size_t laszip_body_at(const std::vector<std::byte>& bytes) {
    const char user_id[] = "laszip encoded";
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const auto* found =
        std::search(begin, begin + bytes.size(), user_id, user_id + sizeof user_id - 1);
    return static_cast<std::size_t>(found - begin) - 2 + 54;
}

void write_file(const fs::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Small files whose headers or tables declare far more than they hold (and an empty one), run
// through the whole program: status 1 with one diagnostic line naming the input, nothing left in
// the output's directory, and memory that follows the real size rather than the declared one.
TEST(hostile_input, declared_but_absent_data_fails_fast_in_little_memory) {
    const auto las12 = read_file(test_data / "one_point.las");
    const auto las14 = read_file(test_data / "thousand.las");
    const auto laz = read_file(test_data / "one_point.laz");
    const auto layered = read_file(test_data / "../../data/sample.laz");
    const std::size_t layered_data_at = u32_at(layered, 96);
    // As many points as the compressed bytes could conceivably carry, and not one more.
    const std::uint64_t most_points = (layered.size() - layered_data_at) * 4096;
    std::vector<std::byte> garbage_chunks = layered;
    std::fill(garbage_chunks.begin() + static_cast<std::ptrdiff_t>(layered_data_at + 8),
              garbage_chunks.end(), std::byte{0xFF});

    struct row {
        const char* name;
        std::vector<std::byte> bytes;
    };
    const row rows[] = {
        {"legacy_count_4g.las", patched(las12, 107, std::uint32_t{0xFFFFFFFF})},
        {"count_1e12.las",
         patched(patched(las14, 247, std::uint64_t{1'000'000'000'000}), 107, std::uint32_t{0})},
        {"count_1e12.laz", patched(laz, 247, std::uint64_t{1'000'000'000'000})},
        {"most_points.laz", patched(layered, 247, most_points)},
        {"item_count_ffff.laz", patched(laz, laszip_body_at(laz) + 32, std::uint16_t{0xFFFF})},
        {"chunk_size_1.laz", patched(layered, laszip_body_at(layered) + 12, std::uint32_t{1})},
        {"garbage_chunks.laz", garbage_chunks},
        {"empty.las", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const temp_dir dir;
        write_file(dir / r.name, r.bytes);
        const auto result = run_cloudthin({r.name, "cloud.pcd"}, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind(std::string("错误：") + r.name + ": ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.find("内存不足"), std::string::npos) << result.err;
        if (r.bytes.empty()) {
            EXPECT_NE(result.err.find("文件为空 (0 字节)"), std::string::npos) << result.err;
        }
        std::vector<fs::path> left;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<fs::path>{r.name});
#ifndef CLOUDTHIN_SANITIZED
        EXPECT_LT(result.peak_rss_kib, small_peak_kib);
#endif
    }
}

} // namespace
} // namespace cloudthin
