#include <gtest/gtest.h>

#include "common/error.hpp"
#include "input/decode_in_memory.hpp"
#include "input/read_las_points.hpp"
#include "support/shared_data.hpp"

#include <cstring>
#include <filesystem>

namespace cloudthin {
namespace {

namespace fs = std::filesystem;
using testing::decode_in_memory;
using testing::patched;
using testing::same_points;

// Decodes a damaged copy: it must either fail with our error type or decode; `exact` demands
// that a successful decode gives exactly the undamaged points.
::testing::AssertionResult fails_cleanly_or_decodes(std::span<const std::byte> bytes,
                                                    const point_array& intact, bool exact) {
    point_array points;
    try {
        points = decode_in_memory(bytes, {1});
    } catch (const error& e) {
        if (std::string_view(e.what()).find('\n') != std::string_view::npos)
            return ::testing::AssertionFailure() << "multi-line diagnostic: " << e.what();
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "unexpected exception: " << e.what();
    }
    if (exact)
        return same_points(points, intact);
    return ::testing::AssertionSuccess();
}

// Offsets to damage: every byte of the first `dense` bytes and of the last `tail` bytes, and one
// every `step` bytes in between.
std::vector<std::size_t> damage_offsets(std::size_t size, std::size_t dense, std::size_t tail,
                                        std::size_t step) {
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < size; at += (at < dense || at + tail >= size) ? 1 : step)
        offsets.push_back(at);
    return offsets;
}

// Cuts the file at every offset of damage_offsets(...) and flips one bit at every
// `flip_stride`-th of them (a flip that leaves the file valid costs a whole decode).
void check_damage(const fs::path& path, std::size_t dense, std::size_t tail, std::size_t step,
                  std::size_t flip_stride) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<std::byte> file = testing::read_file(path);
    ASSERT_FALSE(file.empty());
    const point_array intact = decode_in_memory(file, {1});
    const auto offsets = damage_offsets(file.size(), dense, tail, step);
    for (const std::size_t length : offsets) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        ASSERT_TRUE(fails_cleanly_or_decodes(std::span(file).first(length), intact, true));
    }
    std::vector<std::byte> flipped = file;
    for (std::size_t i = 0; i < offsets.size(); i += flip_stride) {
        const std::size_t at = offsets[i];
        SCOPED_TRACE("bit flipped at " + std::to_string(at));
        const auto bit = static_cast<std::byte>(1u << (at % 8));
        flipped[at] ^= bit;
        ASSERT_TRUE(fails_cleanly_or_decodes(flipped, intact, false));
        flipped[at] ^= bit;
    }
}

TEST(damaged_files, repository_samples_fail_cleanly_when_cut_or_flipped) {
    const fs::path data = CLOUDTHIN_TEST_DATA;
    check_damage(data / "one_point.las", 600, 0, 1, 1);
    check_damage(data / "one_point.laz", 2000, 0, 1, 1);
    check_damage(data / "thousand.las", 1200, 64, 97, 3);
    check_damage(data / "../../data/sample.laz", 1400, 200, 13, 5);
}

TEST(damaged_files, shared_laz_files_fail_cleanly_when_cut_or_flipped) {
    CLOUDTHIN_REQUIRE_SHARED();
    const fs::path fixtures = testing::shared_dir() / "fixtures";
    check_damage(fixtures / "v10_p1_c5000.laz", 700, 80, 2999, 7);
    check_damage(fixtures / "v14_p6_copc.copc.laz", 1400, 100, 4001, 11);
    check_damage(testing::shared_dir() / "public/files/lazrs_point-version-1-point-wise.laz", 800,
                 0, 4999, 7);
}

// A tiny file whose header or tables declare huge amounts of data fails at once, or decodes
// what it really holds, without allocating for what it does not hold.
TEST(damaged_files, declared_sizes_the_file_cannot_back_are_not_trusted) {
    const fs::path data = CLOUDTHIN_TEST_DATA;
    const std::vector<std::byte> laz = testing::read_file(data / "one_point.laz");
    const std::vector<std::byte> las = testing::read_file(data / "one_point.las");
    std::uint32_t laz_points_at = 0;
    std::memcpy(&laz_points_at, &laz[96], 4);
    std::int64_t table_at = 0;
    std::memcpy(&table_at, &laz[laz_points_at], 8);
    const auto chunk_count_at = static_cast<std::size_t>(table_at) + 4;

    const point_array laz_points = decode_in_memory(laz, {1});
    const point_array las_points = decode_in_memory(las, {1});
    struct row {
        std::vector<std::byte> bytes;
        const point_array* decodes_to; // nullptr: must fail
    };
    const row rows[] = {
        {patched(las, 107, std::uint32_t{0xFFFFFFFF}), nullptr},            // legacy count
        {patched(las, 96, std::uint32_t{0xFFFFFFF0}), nullptr},             // point data offset
        {patched(las, 100, std::uint32_t{0xFFFFFFFF}), &las_points},        // VLR count
        {patched(laz, 247, std::uint64_t{1'000'000'000'000}), &laz_points}, // shadowed 64-bit count
        {patched(patched(laz, 247, std::uint64_t{1'000'000'000'000}), 107, std::uint32_t{0}),
         nullptr},                                                              // 10^12 points
        {patched(laz, chunk_count_at, std::uint32_t{0xFFFFFFFF}), &laz_points}, // 2^32 - 1 chunks
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        if (rows[i].decodes_to == nullptr)
            EXPECT_THROW(decode_in_memory(rows[i].bytes, {1}), error);
        else
            EXPECT_TRUE(fails_cleanly_or_decodes(rows[i].bytes, *rows[i].decodes_to, true));
    }
}

} // namespace
} // namespace cloudthin
