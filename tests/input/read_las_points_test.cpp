#include "input/read_las_points.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "input/decode_in_memory.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/read_laz_points.hpp"
#include "support/shared_data.hpp"
#include "support/temp_dir.hpp"
#include "thinning/voxel/point_grid.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace cloudthin {
namespace {

using testing::decode_in_memory;
using testing::patched;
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

// Every stream of a fixture's or a public file's points names the scales and offsets its points
// were made with, and every point is exactly made from integers under them: voxel thinning keeps
// points as those integers. (Public files that are damaged fail elsewhere.)
TEST(read_las_points, files_say_the_grid_their_points_were_made_on) {
    CLOUDTHIN_REQUIRE_SHARED();
    int checked = 0;
    for (const char* folder : {"fixtures", "public"}) {
        const auto dir = shared_dir() / folder;
        for (const auto& row : read_manifest(dir / "MANIFEST.tsv")) {
            SCOPED_TRACE(row.at("file"));
            try {
                const auto stream = read_las_points((dir / row.at("file")).string());
                if (stream->size() == 0)
                    continue; // nothing to keep
                const std::optional<coordinate_transform> grid = stream->grid();
                ASSERT_TRUE(grid.has_value());
                const point_grid on_grid(grid);
                std::vector<stored_point> stored;
                std::vector<point_xyz> aside;
                for (auto block = stream->next(); !block.empty(); block = stream->next()) {
                    stored.resize(block.size());
                    on_grid.store(block, stored.data(), aside);
                }
                EXPECT_TRUE(aside.empty()) << aside.size() << " points off the grid";
                ++checked;
            } catch (const error&) {
                // A damaged public file: how it fails is the dumps' test's to check.
            }
        }
    }
    EXPECT_GT(checked, 120);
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

// The points of a file in memory on `threads` decoding threads; 0 decodes LAZ chunks on the
// calling thread, as when no worker thread can be started.
point_array decode_on_threads(std::span<const std::byte> file, unsigned threads,
                              std::size_t block_points) {
    if (threads != 0)
        return decode_in_memory(file, {threads, block_points});
    auto source = memory_source(file);
    const las_header header = read_las_header(*source);
    laz::laszip_info info = laz::read_laszip_vlr(find_laszip_vlr(*source, header).value(), header);
    return collect_points(
        *laz::read_laz_points(std::move(source), header, std::move(info), 0, block_points));
}

// A copy of `file` whose chunk-table pointer leads nowhere, so that the chunks must be found
// without the table.
std::vector<std::byte> without_chunk_table(const std::vector<std::byte>& file) {
    std::uint32_t point_data = 0;
    std::memcpy(&point_data, &file[96], 4);
    return patched(file, point_data, std::int64_t{0});
}

// However the chunks are found (table, fixed or variable sizes, layered walk, one after the other)
// and however many threads decode them, the stream yields the same points in any block size.
TEST(read_las_points, chunks_stream_identically_on_any_threads_and_blocks) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto fixtures = shared_dir() / "fixtures";
    const auto layered = testing::read_file(fixtures / "v14_p6_c1000.laz");
    struct row {
        const char* name;
        std::vector<std::byte> file;
    };
    const row rows[] = {
        {"pointwise chunks", testing::read_file(fixtures / "v12_p1_n50001_c1000.laz")},
        {"pointwise without table", testing::read_file(fixtures / "v10_p1_c5000_ct_missing.laz")},
        {"layered chunks", layered},
        {"layered without table", without_chunk_table(layered)},
        {"variable chunks", testing::read_file(fixtures / "v14_p6_copc.copc.laz")},
        {"pointwise unchunked", testing::read_file(fixtures / "v12_p1.laz")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const point_array expected = decode_in_memory(r.file, {1, 65536});
        ASSERT_GT(expected.size(), 1000u);
        for (const unsigned threads : {0u, 1u, 2u, 8u}) {
            for (const std::size_t block : {std::size_t{7}, std::size_t{65536}}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                             std::to_string(block));
                EXPECT_TRUE(same_points(decode_on_threads(r.file, threads, block), expected));
            }
        }
    }
    // One point per block, on the calling thread and on two workers.
    const auto small = testing::read_file(fixtures / "v14_p6_c1000.laz");
    const point_array expected = decode_in_memory(small);
    EXPECT_TRUE(same_points(decode_on_threads(small, 0, 1), expected));
    EXPECT_TRUE(same_points(decode_on_threads(small, 2, 1), expected));
}

// The chunks' first bytes, from the chunk table.
std::vector<laz::chunk_entry> chunks_of(const std::vector<std::byte>& file) {
    const auto source = memory_source(file);
    const las_header header = read_las_header(*source);
    const laz::laszip_info info =
        laz::read_laszip_vlr(find_laszip_vlr(*source, header).value(), header);
    return laz::read_chunk_table(*source, header.offset_to_point_data, info.chunk_size,
                                 info.has_variable_chunks(), header.point_count)
        .value();
}

// Points the stream yields before it throws, and the error's text.
std::pair<std::size_t, std::string> points_before_failure(std::span<const std::byte> file,
                                                          unsigned threads, std::size_t block) {
    std::size_t yielded = 0;
    try {
        const auto stream = read_las_points(memory_source(file), {threads, block});
        for (auto points = stream->next(); !points.empty(); points = stream->next())
            yielded += points.size();
    } catch (const error& e) {
        return {yielded, e.what()};
    }
    return {yielded, ""};
}

// With two damaged chunks, every point before the lower one is yielded and then its error is
// thrown, whichever worker reaches its chunk first.
TEST(read_las_points, lowest_damaged_chunk_fails_first_on_any_threads) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto fixtures = shared_dir() / "fixtures";
    for (const char* name : {"v12_p1_n50001_c1000.laz", "v14_p6_c1000.laz"}) {
        SCOPED_TRACE(name);
        const std::vector<std::byte> intact = testing::read_file(fixtures / name);
        const auto chunks = chunks_of(intact);
        ASSERT_GT(chunks.size(), 3u);
        // The lower chunk is damaged near its end, the higher one at its start, so a worker that
        // decodes both at once meets the higher one's damage first.
        const laz::chunk_entry& lower = chunks[1];
        const laz::chunk_entry& higher = chunks[2];
        std::vector<std::byte> damaged = intact;
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(lower.offset + lower.size / 2),
                    lower.size / 2, std::byte{0xFF});
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(higher.offset), higher.size,
                    std::byte{0xFF});
        std::vector<std::byte> only_higher = intact;
        std::copy_n(damaged.begin() + static_cast<std::ptrdiff_t>(higher.offset), higher.size,
                    only_higher.begin() + static_cast<std::ptrdiff_t>(higher.offset));
        const auto [higher_yielded, higher_message] = points_before_failure(only_higher, 1, 1000);
        ASSERT_FALSE(higher_message.empty()) << "damage to the higher chunk alone must be found";
        const auto [serial_yielded, serial_message] = points_before_failure(damaged, 1, 65536);
        ASSERT_FALSE(serial_message.empty());
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            for (const std::size_t block : {std::size_t{7}, std::size_t{65536}}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                             std::to_string(block));
                const auto [yielded, message] = points_before_failure(damaged, threads, block);
                EXPECT_GE(yielded, lower.first_row);
                EXPECT_LT(yielded, higher.first_row);
                EXPECT_EQ(message, serial_message);
            }
        }
    }
}

// A stream dropped after its first block stops its workers (the test ends, so they joined).
TEST(read_las_points, dropped_stream_stops_its_workers) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto file = testing::read_file(shared_dir() / "fixtures/v12_p1_n50001_c1000.laz");
    for (const unsigned threads : {1u, 2u, 8u}) {
        const auto stream = read_las_points(memory_source(file), {threads, 100});
        EXPECT_EQ(stream->size(), 50001u);
        EXPECT_EQ(stream->next().size(), 100u);
    }
}

// Bytes in memory whose first read at `held_offset` waits until the consumer reports two more
// blocks, or every point before `points_before` (10 s at most: then the reader was stuck).
class holding_source final : public byte_source {
  public:
    holding_source(std::span<const std::byte> bytes, std::uint64_t held_offset,
                   std::uint64_t points_before)
        : bytes_(memory_source(bytes)), held_offset_(held_offset), points_before_(points_before) {}

    std::uint64_t size() const override { return bytes_->size(); }

    std::span<const std::byte> view(std::uint64_t offset, std::size_t length,
                                    std::vector<std::byte>& buffer) const override {
        if (offset == held_offset_) {
            std::unique_lock lock(mutex_);
            if (!was_held_) {
                was_held_ = true;
                const std::uint64_t blocks_then = blocks_;
                timed_out_ = !wake_.wait_for(lock, std::chrono::seconds(10), [&] {
                    return blocks_ >= blocks_then + 2 || points_ >= points_before_;
                });
            }
        }
        return bytes_->view(offset, length, buffer);
    }

    // The consumer has received a block of `points`.
    void received(std::size_t points) {
        {
            const std::lock_guard lock(mutex_);
            ++blocks_;
            points_ += points;
        }
        wake_.notify_all();
    }

    bool was_held() const {
        const std::lock_guard lock(mutex_);
        return was_held_;
    }
    bool timed_out() const {
        const std::lock_guard lock(mutex_);
        return timed_out_;
    }

  private:
    std::unique_ptr<byte_source> bytes_;
    std::uint64_t held_offset_;
    std::uint64_t points_before_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    std::uint64_t blocks_ = 0;
    std::uint64_t points_ = 0;
    mutable bool was_held_ = false;
    mutable bool timed_out_ = false;
};

// Without the table a worker finds the next layered chunk by reading its header. While that read
// waits, the blocks another worker has decoded must still reach the consumer: the read may not
// hold the lock the hand-over takes.
TEST(read_las_points, finding_a_chunk_leaves_the_hand_over_free) {
    CLOUDTHIN_REQUIRE_SHARED();
    const auto intact = testing::read_file(shared_dir() / "fixtures/v14_p6_c1000.laz");
    const auto chunks = chunks_of(intact);
    ASSERT_GT(chunks.size(), 2u);
    const std::vector<std::byte> file = without_chunk_table(intact);
    auto holding = std::make_unique<holding_source>(file, chunks[1].offset, chunks[1].first_row);
    holding_source& source = *holding;
    const auto stream = read_las_points(std::move(holding), {2, 7});
    point_array points;
    for (auto block = stream->next(); !block.empty(); block = stream->next()) {
        points.insert(points.end(), block.begin(), block.end());
        source.received(block.size());
    }
    EXPECT_TRUE(source.was_held());
    EXPECT_FALSE(source.timed_out());
    EXPECT_TRUE(same_points(points, decode_in_memory(intact)));
}

// An uncompressed file of several read pieces, from disk, in blocks of any size: every record
// in order (each copy of the thousand records is shifted in X so that copies differ).
TEST(read_las_points, large_las_streams_identically_in_any_blocks) {
    const auto thousand =
        testing::read_file(std::filesystem::path(CLOUDTHIN_TEST_DATA) / "thousand.las");
    const las_header header = read_las_header(*memory_source(thousand));
    const std::size_t records_at = header.offset_to_point_data;
    const std::size_t length = header.record_length;
    constexpr std::size_t copies = 150;
    std::vector<std::byte> file(thousand.begin(),
                                thousand.begin() + static_cast<std::ptrdiff_t>(records_at));
    point_array expected;
    for (std::size_t copy = 0; copy < copies; ++copy) {
        for (std::size_t i = 0; i < header.point_count; ++i) {
            const std::byte* record = &thousand[records_at + i * length];
            std::int32_t xyz[3];
            std::memcpy(xyz, record, sizeof xyz);
            xyz[0] += static_cast<std::int32_t>(copy);
            const std::size_t at = file.size();
            file.insert(file.end(), record, record + length);
            std::memcpy(&file[at], xyz, sizeof xyz);
            expected.push_back(header.transform.apply(xyz[0], xyz[1], xyz[2]));
        }
    }
    file = patched(file, 107, static_cast<std::uint32_t>(expected.size()));
    if (header.version_minor >= 4)
        file = patched(file, 247, static_cast<std::uint64_t>(expected.size()));
    ASSERT_GT(file.size(), std::size_t{3} << 20);
    const testing::temp_dir dir;
    const auto path = dir / "large.las";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        SCOPED_TRACE(block);
        EXPECT_TRUE(
            same_points(collect_points(*read_las_points(path.string(), {1, block})), expected));
        EXPECT_TRUE(same_points(decode_in_memory(file, {1, block}), expected));
    }
}

// An empty file, a short one and one cut inside its records each say what is wrong, naming the
// file when read from disk.
TEST(read_las_points, empty_and_short_files_say_what_they_hold) {
    const auto one_point =
        testing::read_file(std::filesystem::path(CLOUDTHIN_TEST_DATA) / "one_point.las");
    struct row {
        std::size_t length;
        const char* message;
    };
    const testing::temp_dir dir;
    for (const row r : {row{0, "文件为空 (0 字节), 不是 LAS/LAZ 文件"},
                        row{3, "不是 LAS/LAZ 文件: 文件签名不是 LASF"},
                        row{100, "LAS 文件头不完整: 文件只有 100 字节"}}) {
        SCOPED_TRACE(r.length);
        const std::span<const std::byte> bytes = std::span(one_point).first(r.length);
        EXPECT_EQ(points_before_failure(bytes, 1, 100).second, r.message);
        const auto path = dir / ("cut_" + std::to_string(r.length) + ".las");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        try {
            (void)read_las_points(path.string());
            ADD_FAILURE() << "no error";
        } catch (const error& e) {
            EXPECT_EQ(std::string(e.what()), path.string() + ": " + r.message);
        }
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
