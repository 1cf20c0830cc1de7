#include "input/laz/layered_chunk.hpp"

#include <gtest/gtest.h>

#include "common/byte_reader.hpp"
#include "common/error.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "support/recording_source.hpp"
#include "support/shared_data.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cloudthin::laz {
namespace {

using testing::read_file;
using testing::read_manifest;
using testing::read_xyz_dump;
using testing::same_points;
using testing::shared_dir;

struct layered_file {
    std::vector<std::byte> bytes;
    las_header header;
    laszip_info info;
    std::size_t first_chunk = 0;
    std::size_t table_offset = 0; // where the chunks end
};

layered_file load(const std::filesystem::path& path) {
    layered_file file;
    file.bytes = read_file(path);
    file.header = read_las_header(*memory_source(file.bytes));
    file.info = read_laszip_vlr(find_laszip_vlr(*memory_source(file.bytes), file.header).value(),
                                file.header);
    file.first_chunk = file.header.offset_to_point_data + 8;
    auto table = load_le<std::int64_t>(file.bytes.data() + file.header.offset_to_point_data);
    if (table == -1) // written to a stream: the offset is the file's last 8 bytes
        table = load_le<std::int64_t>(file.bytes.data() + file.bytes.size() - 8);
    file.table_offset = static_cast<std::size_t>(table);
    return file;
}

std::span<const std::byte> first_chunk(const layered_file& file) {
    return std::span(file.bytes).subspan(file.first_chunk, file.table_offset - file.first_chunk);
}

// The layered files of the shared corpus with their dumps; the multi-channel file first, so
// that the shared decoder of walk_and_decode then proves every later chunk starts afresh.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> layered_files() {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files;
    const auto fixtures = shared_dir() / "fixtures";
    for (const auto& row : read_manifest(fixtures / "MANIFEST.tsv"))
        if (row.at("compressor") == "layered")
            files.emplace_back(fixtures / row.at("file"), fixtures / row.at("xyz_dump"));
    const auto public_dir = shared_dir() / "public";
    for (const auto& row : read_manifest(public_dir / "MANIFEST.tsv"))
        if (row.at("compressor").starts_with("3 ") && row.at("category") != "bad")
            files.emplace_back(public_dir / row.at("file"),
                               public_dir / row.at("coordinates_dump"));
    std::stable_partition(files.begin(), files.end(), [](const auto& file) {
        return file.first.filename().string().find("chan") != std::string::npos;
    });
    return files;
}

// How a chunk is read: points per decode call, and bytes per piece of the layer windows.
struct reading {
    std::size_t points_per_call;
    std::size_t piece_size;
};

// Follows the chunks by their own sizes, as a reader without a chunk table must, checking that
// no chunk reads past its end or a piece longer than the window's (or than the chunk's fixed
// part, which is read at once), and that the decoder ends each chunk where the next starts.
point_array walk_and_decode(const layered_file& file, layered_chunk_decoder& decoder,
                            const reading& r, std::uint64_t& end) {
    point_array points(file.header.point_count);
    const testing::recording_source source(file.bytes);
    std::uint64_t offset = file.first_chunk;
    for (std::size_t row = 0; row < points.size();) {
        const layered_chunk_layout layout =
            read_layered_chunk_layout(source, offset, file.bytes.size(), file.info.items);
        const std::size_t count = std::min<std::size_t>(layout.point_count, points.size() - row);
        source.furthest_end = 0;
        decoder.begin(source, offset, offset + layout.size, file.info.items, count,
                      file.header.transform);
        for (std::size_t done = 0; done < count;) {
            const std::size_t got = decoder.decode(
                std::span(points).subspan(row + done, std::min(r.points_per_call, count - done)));
            if (got == 0) {
                ADD_FAILURE() << "chunk at " << offset << " stopped after " << done << " points";
                break;
            }
            done += got;
        }
        point_xyz extra{};
        EXPECT_EQ(decoder.decode({&extra, 1}), 0u) << "more points than the chunk holds";
        EXPECT_LE(source.furthest_end, offset + layout.size);
        EXPECT_EQ(decoder.end_offset(), offset + layout.size) << "where the next chunk starts";
        row += count;
        offset += layout.size;
    }
    // No item has more layers than bytes in the record.
    const std::size_t fixed_part = file.header.record_length + 4 + 4 * file.header.record_length;
    EXPECT_LE(source.longest_view, std::max(r.piece_size, fixed_part));
    end = offset;
    return points;
}

// Tiny pieces refill the windows at nearly every point, and a call per point or per few points
// carries the decoder's state across calls.
TEST(layered_chunk, every_layered_file_decodes_chunk_by_chunk_to_its_dump) {
    CLOUDTHIN_REQUIRE_SHARED();
    const reading readings[] = {{SIZE_MAX, byte_window::default_piece_size}, {1, 5}, {7, 64}};
    std::vector<std::unique_ptr<layered_chunk_decoder>> decoders;
    for (const reading& r : readings)
        decoders.push_back(std::make_unique<layered_chunk_decoder>(r.piece_size));
    const auto files = layered_files();
    for (const auto& [path, dump] : files) {
        SCOPED_TRACE(path.filename().string());
        const layered_file file = load(path);
        const point_array expected = read_xyz_dump(dump);
        for (std::size_t i = 0; i < std::size(readings); ++i) {
            const reading& r = readings[i];
            SCOPED_TRACE(::testing::Message() << r.points_per_call << " points per call, "
                                              << r.piece_size << "-byte pieces");
            std::uint64_t end = 0;
            EXPECT_TRUE(same_points(walk_and_decode(file, *decoders[i], r, end), expected));
            EXPECT_EQ(end, file.table_offset) << "chunk sizes do not add up to the point area";
        }
    }
    EXPECT_GE(files.size(), 25u);
}

// Decodes the chunk held by `bytes`, reading nothing past `limit`, in one call.
void decode_whole_chunk(std::span<const std::byte> bytes, std::uint64_t limit,
                        const layered_file& file, std::size_t point_count, point_xyz* out,
                        std::size_t piece_size = byte_window::default_piece_size,
                        std::uint64_t* furthest_read = nullptr) {
    const testing::recording_source source(bytes);
    layered_chunk_decoder decoder(piece_size);
    decoder.begin(source, 0, limit, file.info.items, point_count, file.header.transform);
    const std::size_t got = decoder.decode({out, point_count});
    if (furthest_read != nullptr)
        *furthest_read = source.furthest_end;
    EXPECT_EQ(got, point_count);
}

void decode_whole_chunk(std::span<const std::byte> bytes, const layered_file& file,
                        std::size_t point_count, point_xyz* out) {
    decode_whole_chunk(bytes, bytes.size(), file, point_count, out);
}

// The chunk's fixed part: record, count, sizes. Patching sizes keeps it where it is.
struct chunk_bytes {
    std::vector<std::byte> bytes;
    std::size_t record_length;
    std::size_t layers;

    std::size_t size_at(std::size_t layer) const { return record_length + 4 + 4 * layer; }
    std::size_t data_offset() const { return size_at(layers); }
    std::uint32_t layer_size(std::size_t layer) const {
        return load_le<std::uint32_t>(bytes.data() + size_at(layer));
    }
    void set_layer_size(std::size_t layer, std::uint32_t size) {
        std::memcpy(bytes.data() + size_at(layer), &size, 4);
    }
    std::size_t layer_offset(std::size_t layer) const {
        std::size_t offset = data_offset();
        for (std::size_t i = 0; i < layer; ++i)
            offset += layer_size(i);
        return offset;
    }
};

chunk_bytes copy_first_chunk(const layered_file& file, std::size_t layers) {
    const auto chunk = first_chunk(file);
    const testing::recording_source source(chunk);
    const std::size_t size =
        read_layered_chunk_layout(source, 0, chunk.size(), file.info.items).size;
    return {{chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(size)},
            file.header.record_length,
            layers};
}

// v14_p10_eb12: POINT14 (9 layers), RGBNIR14 (2), WAVEPACKET14 (1), BYTE14 (12): 24 layers.
constexpr std::size_t p10_eb12_layers = 24;

TEST(layered_chunk, layers_other_than_xy_and_z_are_never_read) {
    CLOUDTHIN_REQUIRE_SHARED();
    const layered_file file = load(shared_dir() / "fixtures/v14_p10_eb12.laz");
    chunk_bytes chunk = copy_first_chunk(file, p10_eb12_layers);
    ASSERT_EQ(chunk.layer_offset(p10_eb12_layers), chunk.bytes.size());
    std::fill(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.layer_offset(2)),
              chunk.bytes.end(), std::byte{0xA5});

    point_array points(file.header.point_count);
    std::uint64_t furthest_read = 0;
    decode_whole_chunk(chunk.bytes, chunk.bytes.size(), file, points.size(), points.data(),
                       byte_window::default_piece_size, &furthest_read);
    EXPECT_TRUE(
        same_points(points, read_xyz_dump(shared_dir() / "fixtures/v14_p10_eb12.xyz.txt.gz")));
    EXPECT_LE(furthest_read, chunk.layer_offset(2));
}

TEST(layered_chunk, empty_z_layer_keeps_every_channel_at_the_first_z) {
    CLOUDTHIN_REQUIRE_SHARED();
    const layered_file file = load(shared_dir() / "fixtures/v14_p6_chan.laz");
    chunk_bytes chunk = copy_first_chunk(file, 9);
    const auto z_begin = chunk.bytes.begin() + static_cast<std::ptrdiff_t>(chunk.layer_offset(1));
    chunk.bytes.erase(z_begin, z_begin + chunk.layer_size(1));
    chunk.set_layer_size(1, 0);

    point_array points(file.header.point_count);
    decode_whole_chunk(chunk.bytes, file, points.size(), points.data());
    point_array expected = read_xyz_dump(shared_dir() / "fixtures/v14_p6_chan.xyz.txt.gz");
    ASSERT_FALSE(expected.empty());
    for (point_xyz& p : expected)
        p.z = expected[0].z;
    EXPECT_TRUE(same_points(points, expected));
}

// Zero points write nothing; one point is the raw record alone, whatever the layers hold.
TEST(layered_chunk, short_chunks_need_no_layers) {
    CLOUDTHIN_REQUIRE_SHARED();
    const layered_file file = load(shared_dir() / "fixtures/v14_p7_n1.laz");
    chunk_bytes chunk = copy_first_chunk(file, 10);
    chunk.set_layer_size(0, 0);
    chunk.set_layer_size(1, 0);
    chunk.bytes.resize(chunk.data_offset());
    const point_xyz untouched{-1.0, -2.0, -3.0};
    for (std::size_t count : {0u, 1u}) {
        SCOPED_TRACE(count);
        point_array points(2, untouched);
        decode_whole_chunk(chunk.bytes, file, count, points.data());
        const point_array expected = read_xyz_dump(shared_dir() / "fixtures/v14_p7_n1.xyz.txt.gz");
        EXPECT_EQ(points[0], count == 0 ? untouched : expected.at(0));
        EXPECT_EQ(points[1], untouched);
    }
}

// v14_p8_n1000: one chunk of 1000 points, POINT14 + RGBNIR14: 11 layers.
TEST(layered_chunk, damaged_chunks_fail_with_an_error) {
    CLOUDTHIN_REQUIRE_SHARED();
    const layered_file file = load(shared_dir() / "fixtures/v14_p8_n1000.laz");
    const chunk_bytes good = copy_first_chunk(file, 11);
    struct damage {
        const char* what;
        void (*apply)(chunk_bytes&);
        std::size_t point_count = 1000;
    };
    const damage cases[] = {
        {"ends inside the layer sizes",
         [](chunk_bytes& c) { c.bytes.resize(c.data_offset() - 1); }},
        {"ends inside the last layer", [](chunk_bytes& c) { c.bytes.pop_back(); }},
        {"last layer claims 4 GiB", [](chunk_bytes& c) { c.set_layer_size(10, 0xFFFFFFFFu); }},
        {"every layer claims 4 GiB",
         [](chunk_bytes& c) {
             for (std::size_t layer = 0; layer < c.layers; ++layer)
                 c.set_layer_size(layer, 0xFFFFFFFFu);
         }},
        {"no XY layer", [](chunk_bytes& c) { c.set_layer_size(0, 0); }},
        {"XY layer cut short", [](chunk_bytes& c) { c.set_layer_size(0, 40); }},
        {"Z layer shorter than the coder's first bytes",
         [](chunk_bytes& c) { c.set_layer_size(1, 3); }},
        {"more points than the layers hold", [](chunk_bytes&) {}, 100000},
    };
    for (const damage& d : cases) {
        chunk_bytes chunk = good;
        d.apply(chunk);
        point_array points(d.point_count);
        for (const std::size_t piece_size : {byte_window::default_piece_size, std::size_t{5}}) {
            SCOPED_TRACE(::testing::Message() << d.what << ", " << piece_size << "-byte pieces");
            EXPECT_THROW(decode_whole_chunk(chunk.bytes, chunk.bytes.size(), file, points.size(),
                                            points.data(), piece_size),
                         error);
        }
    }
}

// A limit short of the chunk's end is where its bytes end: never read past, and an error.
TEST(layered_chunk, limit_inside_the_chunk_is_its_end) {
    CLOUDTHIN_REQUIRE_SHARED();
    const layered_file file = load(shared_dir() / "fixtures/v14_p8_n1000.laz");
    const chunk_bytes good = copy_first_chunk(file, 11);
    point_array points(file.header.point_count);
    for (const std::size_t limit : {std::size_t{0}, good.data_offset() - 1,
                                    good.layer_offset(1) - 1, good.bytes.size() - 1}) {
        SCOPED_TRACE(limit);
        std::uint64_t furthest_read = 0;
        EXPECT_THROW(decode_whole_chunk(good.bytes, limit, file, points.size(), points.data(), 5,
                                        &furthest_read),
                     error);
        EXPECT_LE(furthest_read, limit);
    }
}

// Garbage in the coded layers must end in an error or in some coordinates, never in a crash,
// an out-of-bounds access or undefined behaviour: run under the sanitizer build. The first 4000
// points of the multi-channel file switch channels often; the damage lies in the bytes they use.
TEST(layered_chunk, corrupted_layer_bytes_stay_contained) {
    CLOUDTHIN_REQUIRE_SHARED();
    const layered_file file = load(shared_dir() / "fixtures/v14_p6_chan.laz");
    const chunk_bytes good = copy_first_chunk(file, 9);
    constexpr std::size_t point_count = 4000;
    point_array points(point_count);
    int failures = 0;
    int runs = 0;
    for (std::size_t layer : {0u, 1u}) {
        const std::size_t begin = good.layer_offset(layer);
        const std::size_t used = good.layer_size(layer) * point_count / file.header.point_count;
        for (std::size_t at = begin; at < begin + used; at += used / 50 + 1) {
            for (std::byte value : {std::byte{0x00}, std::byte{0xFF}}) {
                chunk_bytes chunk = good;
                std::fill_n(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(at), 8, value);
                // A layer cut to end right after the damage makes an early end likely too.
                chunk.set_layer_size(layer, static_cast<std::uint32_t>(at + 8 - begin));
                ++runs;
                try {
                    decode_whole_chunk(chunk.bytes, file, point_count, points.data());
                } catch (const error&) {
                    ++failures;
                }
            }
        }
    }
    EXPECT_GT(failures, runs / 2);
    EXPECT_GT(runs, 150);
}

} // namespace
} // namespace cloudthin::laz
