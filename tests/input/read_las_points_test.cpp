#include <gtest/gtest.h>

#include <cstring>

#include "common/error.hpp"
#include "input/decode_in_memory.hpp"
#include "input/read_las_points.hpp"
#include "support/shared_data.hpp"

namespace cloudthin {
namespace {

using testing::decode_in_memory;
using testing::read_manifest;
using testing::same_points;
using testing::shared_dir;

::testing::AssertionResult decodes_to(const std::filesystem::path& file,
                                      const point_array& expected) {
    try {
        return same_points(collect_points(*read_las_points(file.string())), expected);
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << e.what();
    }
}

// Every fixture, LAS and LAZ, yields exactly the coordinates of its dump.
TEST(read_las_points, fixtures_match_their_dumps) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto fixtures = shared_dir() / "fixtures";
    int checked = 0;
    for (const auto& row : read_manifest(fixtures / "MANIFEST.tsv")) {
        SCOPED_TRACE(row.at("file"));
        const point_array expected = testing::read_xyz_dump(fixtures / row.at("xyz_dump"));
        EXPECT_TRUE(decodes_to(fixtures / row.at("file"), expected));
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(read_las_points, public_files_match_their_dumps_or_fail_cleanly) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto public_dir = shared_dir() / "public";
    int good = 0;
    for (const auto& row : read_manifest(public_dir / "MANIFEST.tsv")) {
        SCOPED_TRACE(row.at("file"));
        const std::string path = (public_dir / row.at("file")).string();
        if (row.at("category") == "bad") {
            EXPECT_THROW(collect_points(*read_las_points(path)), error);
            continue;
        }
        const point_array expected =
            testing::read_xyz_dump(public_dir / row.at("coordinates_dump"));
        EXPECT_TRUE(decodes_to(path, expected));
        ++good;
    }
    EXPECT_GT(good, 20);
}

// Chunks decoded on several workers land in the same rows as on one.
TEST(read_las_points, parallel_and_serial_decodes_are_identical) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto fixtures = shared_dir() / "fixtures";
    for (const char* name : {"v12_p1_n50001_c1000.laz", "v14_p6_c1000.laz", "v14_p6_copc.copc.laz",
                             "v12_p1_lazperf_var.laz"}) {
        SCOPED_TRACE(name);
        const std::vector<std::byte> file = testing::read_file(fixtures / name);
        const point_array serial = decode_in_memory(file, {1});
        EXPECT_GT(serial.size(), 0u);
        EXPECT_TRUE(same_points(decode_in_memory(file, {2}), serial));
        EXPECT_TRUE(same_points(decode_in_memory(file, {7}), serial));
    }
}

// Coordinates are X * scale + offset, and only whole records the file really holds are read.
TEST(read_las_points, scales_records_and_rejects_truncation) {
    std::vector<std::byte> file(227 + 20);
    auto put = [&](std::size_t at, const auto& value) {
        std::memcpy(&file[at], &value, sizeof value);
    };
    std::memcpy(file.data(), "LASF", 4);
    file[24] = std::byte{1};
    file[25] = std::byte{2};
    put(94, std::uint16_t{227});
    put(96, std::uint32_t{227});
    put(105, std::uint16_t{20});
    put(107, std::uint32_t{1});
    put(131, 0.01);
    put(139, 1.0);
    put(147, 1.0);
    put(155, 100.0);
    put(227, std::int32_t{250});
    put(231, std::int32_t{-7});
    put(235, std::int32_t{3});
    const point_array points = decode_in_memory(file);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 102.5);
    EXPECT_EQ(points[0].y, -7.0);
    EXPECT_EQ(points[0].z, 3.0);

    put(107, std::uint32_t{2});
    EXPECT_THROW(decode_in_memory(file), error);
}

} // namespace
} // namespace cloudthin
