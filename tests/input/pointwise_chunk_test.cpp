#include "input/laz/pointwise_chunk.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "support/recording_source.hpp"
#include "support/shared_data.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace cloudthin::laz {
namespace {

using testing::read_manifest;
using testing::same_points;
using testing::shared_dir;

struct laz_file {
    std::vector<std::byte> bytes;
    las_header header;
    laszip_info info;
    std::optional<std::vector<chunk_entry>> chunks; // none: compressor 1 or no usable table
};

laz_file open_laz(const std::filesystem::path& path) {
    laz_file f;
    f.bytes = testing::read_file(path);
    f.header = read_las_header(*memory_source(f.bytes));
    f.info = read_laszip_vlr(*find_laszip_vlr(*memory_source(f.bytes), f.header), f.header);
    if (f.info.compressor == compressor::pointwise_chunked)
        f.chunks =
            read_chunk_table(*memory_source(f.bytes), f.header.offset_to_point_data,
                             f.info.chunk_size, f.info.has_variable_chunks(), f.header.point_count);
    return f;
}

// How a chunk is read: points per decode call, and bytes per piece of the window.
struct reading {
    std::size_t points_per_call;
    std::size_t piece_size;
};
constexpr std::size_t all_points = SIZE_MAX;

// Tiny pieces refill the window at nearly every point, and a call per point or per few points
// carries the decoder's state across calls.
constexpr reading readings[] = {{all_points, byte_window::default_piece_size}, {1, 5}, {7, 64}};

// Decodes the started chunk into out, `points_per_call` at a time; then checks that the chunk is
// done.
::testing::AssertionResult decode_in_calls(pointwise_chunk_decoder& decoder,
                                           std::span<point_xyz> out, std::size_t points_per_call) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t got =
            decoder.decode(out.subspan(done, std::min(points_per_call, out.size() - done)));
        if (got == 0)
            return ::testing::AssertionFailure() << "stopped after " << done << " points";
        done += got;
    }
    point_xyz extra{};
    if (decoder.decode({&extra, 1}) != 0)
        return ::testing::AssertionFailure() << "more points than the chunk holds";
    return ::testing::AssertionSuccess();
}

// Decodes every point, checking that each chunk ends exactly where the next begins (at its
// table entry's end, or for files without a table, where the data ends) and reads only bytes
// before its limit, in pieces no longer than the window's.
::testing::AssertionResult decode_all(const laz_file& f, pointwise_chunk_decoder& decoder,
                                      const reading& r, point_array& points) {
    points.assign(f.header.point_count, {});
    const testing::recording_source source(f.bytes);
    auto decode_chunk = [&](std::uint64_t offset, std::uint64_t limit, std::uint64_t first_row,
                            std::uint64_t count) {
        source.furthest_end = 0;
        decoder.begin(source, offset, limit, f.info.items, count, f.header.transform);
        const auto result = decode_in_calls(decoder, std::span(points).subspan(first_row, count),
                                            r.points_per_call);
        if (!result)
            return result;
        if (source.furthest_end > limit)
            return ::testing::AssertionFailure() << "chunk at " << offset << " read up to "
                                                 << source.furthest_end << " of " << limit;
        return ::testing::AssertionSuccess();
    };
    if (f.chunks) {
        for (const chunk_entry& c : *f.chunks) {
            if (auto result = decode_chunk(c.offset, c.offset + c.size, c.first_row, c.point_count);
                !result)
                return result;
            if (decoder.end_offset() != c.offset + c.size)
                return ::testing::AssertionFailure()
                       << "chunk at " << c.offset << " used " << decoder.end_offset() - c.offset
                       << " of " << c.size << " bytes";
        }
    } else {
        const bool single = f.info.compressor == compressor::pointwise;
        std::uint64_t offset = f.header.offset_to_point_data + (single ? 0 : 8);
        for (std::uint64_t row = 0; row < points.size();) {
            const std::uint64_t count =
                single ? points.size()
                       : std::min<std::uint64_t>(f.info.chunk_size, points.size() - row);
            if (auto result = decode_chunk(offset, f.bytes.size(), row, count); !result)
                return result;
            offset = decoder.end_offset();
            row += count;
        }
        if (offset != f.bytes.size())
            return ::testing::AssertionFailure()
                   << "data ends at " << offset << " of " << f.bytes.size();
    }
    const std::size_t longest_allowed = std::max<std::size_t>(r.piece_size, f.header.record_length);
    if (source.longest_view > longest_allowed)
        return ::testing::AssertionFailure()
               << "read a piece of " << source.longest_view << " bytes";
    return ::testing::AssertionSuccess();
}

// Every pointwise LAZ of the corpus (point formats 0-5, item versions 1 and 2, extra bytes, wave
// packets, chunk sizes from 1000 up, variable chunks, damaged chunk tables), decoded by one
// reused decoder per way of reading: exact coordinates, every chunk consumes exactly its bytes.
TEST(pointwise_chunk, decodes_every_pointwise_file_exactly) {
    CLOUDTHIN_REQUIRE_SHARED();
    struct corpus {
        const char* folder;
        const char* dump_column;
    };
    // One decoder per way of reading, reused for every file.
    std::vector<std::unique_ptr<pointwise_chunk_decoder>> decoders;
    for (const reading& r : readings)
        decoders.push_back(std::make_unique<pointwise_chunk_decoder>(r.piece_size));
    point_array points;
    int checked = 0;
    for (const corpus c : {corpus{"fixtures", "xyz_dump"}, corpus{"public", "coordinates_dump"}}) {
        const auto dir = shared_dir() / c.folder;
        for (const auto& row : read_manifest(dir / "MANIFEST.tsv")) {
            const std::string& kind = row.at("compressor");
            const bool pointwise =
                kind == "pointwise" || kind.starts_with("1 ") || kind.starts_with("2 ");
            const bool bad = row.count("category") != 0 && row.at("category") == "bad";
            if (!pointwise || bad)
                continue;
            SCOPED_TRACE(row.at("file"));
            const laz_file f = open_laz(dir / row.at("file"));
            const auto dump = row.count(c.dump_column) ? row.at(c.dump_column) : "-";
            ASSERT_NE(dump, "-");
            const point_array expected = testing::read_xyz_dump(dir / dump);
            for (std::size_t i = 0; i < std::size(readings); ++i) {
                const reading& r = readings[i];
                SCOPED_TRACE(::testing::Message() << r.points_per_call << " points per call, "
                                                  << r.piece_size << "-byte pieces");
                EXPECT_TRUE(decode_all(f, *decoders[i], r, points));
                EXPECT_TRUE(same_points(points, expected));
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 50);
}

// A chunk of the generic loop (POINT10, GPSTIME11, RGB12, WAVEPACKET13, BYTE) and one of a
// specialised loop (POINT10, GPSTIME11), each as it is in its file.
struct sample_chunk {
    laz_file file;
    std::span<const std::byte> bytes;
    std::size_t point_count;
};

sample_chunk first_chunk(const char* name) {
    sample_chunk s{open_laz(shared_dir() / "fixtures" / name), {}, 0};
    const chunk_entry& c = s.file.chunks->front();
    s.bytes = std::span<const std::byte>(s.file.bytes).subspan(c.offset, c.size);
    s.point_count = c.point_count;
    return s;
}

// Decodes the chunk at the start of `source` within `limit` in one call; returns its end.
std::uint64_t decode_chunk(pointwise_chunk_decoder& decoder, const byte_source& source,
                           std::uint64_t limit, const sample_chunk& s, std::size_t point_count,
                           std::span<point_xyz> out) {
    decoder.begin(source, 0, limit, s.file.info.items, point_count, s.file.header.transform);
    EXPECT_EQ(decoder.decode(out.first(point_count)), point_count);
    return decoder.end_offset();
}

// Damaged or hostile chunks end in error, never outside the bytes (the sanitizer build checks
// that), and garbage streams stop at their end instead of decoding the claimed points. A limit
// that cuts a chunk is the end of its bytes: the bytes after it are never read.
TEST(pointwise_chunk, rejects_damaged_chunks) {
    CLOUDTHIN_REQUIRE_SHARED();
    for (const char* name : {"v13_p5_eb3_c1000.laz", "v14_p1_c1000.laz"}) {
        const sample_chunk s = first_chunk(name);
        const std::size_t record = s.file.header.record_length;
        point_array out(1u << 20);
        for (const std::size_t piece_size : {byte_window::default_piece_size, std::size_t{5}}) {
            SCOPED_TRACE(::testing::Message() << name << ", " << piece_size << "-byte pieces");
            pointwise_chunk_decoder decoder(piece_size);
            const testing::recording_source whole(s.bytes);

            struct cut {
                std::size_t limit;
                std::size_t points;
            };
            for (const cut c :
                 {cut{0, 1}, cut{record - 1, 1}, cut{record + 2, 2},
                  cut{s.bytes.size() / 2, s.point_count}, cut{s.bytes.size() - 1, s.point_count},
                  cut{s.bytes.size(), s.point_count + 1}, cut{s.bytes.size(), out.size()}}) {
                SCOPED_TRACE(::testing::Message()
                             << c.limit << " bytes, " << c.points << " points");
                whole.furthest_end = 0;
                EXPECT_THROW(decode_chunk(decoder, whole, c.limit, s, c.points, out), error);
                EXPECT_LE(whole.furthest_end, c.limit);
            }

            std::mt19937 random(1);
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<std::byte> damaged(s.bytes.begin(), s.bytes.end());
                if (trial < 10) { // garbage after the raw record
                    for (std::size_t i = record; i < damaged.size(); ++i)
                        damaged[i] = static_cast<std::byte>(random());
                } else { // one damaged byte in the stream
                    damaged[record + random() % (damaged.size() - record)] ^= std::byte{0x5A};
                }
                const testing::recording_source source(damaged);
                try {
                    EXPECT_LE(decode_chunk(decoder, source, damaged.size(), s, s.point_count, out),
                              damaged.size());
                } catch (const error&) {
                }
            }
            // Still decodes a good chunk after all that.
            EXPECT_EQ(decode_chunk(decoder, whole, s.bytes.size(), s, s.point_count, out),
                      s.bytes.size());
        }
    }
}

TEST(pointwise_chunk, handles_empty_and_one_point_chunks) {
    CLOUDTHIN_REQUIRE_SHARED();
    const sample_chunk s = first_chunk("v12_p3_n1.laz");
    const std::size_t record = s.file.header.record_length;
    const point_array dump =
        testing::read_xyz_dump(shared_dir() / "fixtures" / "v12_p3_n1.xyz.txt.gz");
    const testing::recording_source source(s.bytes);
    pointwise_chunk_decoder decoder;
    point_array out(1, point_xyz{7, 7, 7});

    decoder.begin(source, 0, s.bytes.size(), s.file.info.items, 0, s.file.header.transform);
    EXPECT_EQ(decoder.decode(out), 0u);
    EXPECT_EQ(decoder.end_offset(), 0u);
    EXPECT_EQ(out[0], (point_xyz{7, 7, 7}));
    // The raw record and the coder's four bytes, which the encoder writes even here ...
    EXPECT_EQ(decode_chunk(decoder, source, s.bytes.size(), s, 1, out), record + 4);
    EXPECT_TRUE(same_points(out, dump));
    // ... but a point needs none of them: at the very end of the data their absence is no error.
    out[0] = {};
    EXPECT_EQ(decode_chunk(decoder, source, record, s, 1, out), record);
    EXPECT_TRUE(same_points(out, dump));
}

TEST(pointwise_chunk, rejects_repeated_items) {
    const laz_item point10{item_type::point10, 20, 2};
    const laz_item gps{item_type::gpstime11, 8, 2};
    const laz_item extra{item_type::byte, 2, 2};
    const std::vector<std::byte> bytes(64);
    const testing::recording_source source(bytes);
    pointwise_chunk_decoder decoder;
    for (const std::vector<laz_item>& items :
         {std::vector{point10, gps, gps}, std::vector{point10, extra, gps, extra}}) {
        EXPECT_THROW(decoder.begin(source, 0, bytes.size(), items, 2, {}), error);
    }
    EXPECT_NO_THROW(
        decoder.begin(source, 0, bytes.size(), std::vector{point10, gps, extra}, 1, {}));
}

} // namespace
} // namespace cloudthin::laz
