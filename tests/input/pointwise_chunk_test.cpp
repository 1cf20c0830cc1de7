#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/pointwise_chunk.hpp"
#include "support/shared_data.hpp"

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

// Decodes every point, checking that each chunk ends exactly where the next begins: at its
// table entry's end, or for files without a table, where the data ends.
::testing::AssertionResult decode_all(const laz_file& f, pointwise_chunk_decoder& decoder,
                                      point_array& points) {
    points.assign(f.header.point_count, {});
    const std::span<const std::byte> file(f.bytes);
    if (f.chunks) {
        for (const chunk_entry& c : *f.chunks) {
            const std::size_t used =
                decoder.decode(file.subspan(c.offset, c.size), f.info.items, c.point_count,
                               f.header.transform, points.data() + c.first_row);
            if (used != c.size)
                return ::testing::AssertionFailure() << "chunk at " << c.offset << " used " << used
                                                     << " of " << c.size << " bytes";
        }
        return ::testing::AssertionSuccess();
    }
    const bool single = f.info.compressor == compressor::pointwise;
    std::size_t offset = f.header.offset_to_point_data + (single ? 0 : 8);
    for (std::uint64_t row = 0; row < points.size();) {
        const std::uint64_t count =
            single ? points.size()
                   : std::min<std::uint64_t>(f.info.chunk_size, points.size() - row);
        offset += decoder.decode(file.subspan(offset), f.info.items, count, f.header.transform,
                                 points.data() + row);
        row += count;
    }
    if (offset != file.size())
        return ::testing::AssertionFailure() << "data ends at " << offset << " of " << file.size();
    return ::testing::AssertionSuccess();
}

// Every pointwise LAZ of the corpus (point formats 0-5, item versions 1 and 2, extra bytes, wave
// packets, chunk sizes from 1000 up, variable chunks, damaged chunk tables), decoded by one
// reused decoder: exact coordinates, and every chunk consumes exactly its bytes.
TEST(pointwise_chunk, decodes_every_pointwise_file_exactly) {
    CLOUDTHIN_REQUIRE_SHARED();
    struct corpus {
        const char* folder;
        const char* dump_column;
    };
    pointwise_chunk_decoder decoder;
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
            EXPECT_TRUE(decode_all(f, decoder, points));
            EXPECT_TRUE(same_points(points, testing::read_xyz_dump(dir / dump)));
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

// Damaged or hostile chunks end in error, never outside the bytes (the sanitizer build checks
// that), and garbage streams stop at their end instead of decoding the claimed points.
TEST(pointwise_chunk, rejects_damaged_chunks) {
    CLOUDTHIN_REQUIRE_SHARED();
    for (const char* name : {"v13_p5_eb3_c1000.laz", "v14_p1_c1000.laz"}) {
        SCOPED_TRACE(name);
        const sample_chunk s = first_chunk(name);
        const std::size_t record = s.file.header.record_length;
        const auto& items = s.file.info.items;
        const auto& transform = s.file.header.transform;
        pointwise_chunk_decoder decoder;
        point_array out(1u << 20);

        struct cut {
            std::size_t size;
            std::size_t points;
        };
        for (const cut c :
             {cut{0, 1}, cut{record - 1, 1}, cut{record + 2, 2},
              cut{s.bytes.size() / 2, s.point_count}, cut{s.bytes.size() - 1, s.point_count},
              cut{s.bytes.size(), s.point_count + 1}, cut{s.bytes.size(), out.size()}}) {
            SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.points << " points");
            EXPECT_THROW(
                decoder.decode(s.bytes.first(c.size), items, c.points, transform, out.data()),
                error);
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
            try {
                EXPECT_LE(decoder.decode(damaged, items, s.point_count, transform, out.data()),
                          damaged.size());
            } catch (const error&) {
            }
        }
        // Still decodes a good chunk after all that.
        EXPECT_EQ(decoder.decode(s.bytes, items, s.point_count, transform, out.data()),
                  s.bytes.size());
    }
}

TEST(pointwise_chunk, handles_empty_and_one_point_chunks) {
    CLOUDTHIN_REQUIRE_SHARED();
    const sample_chunk s = first_chunk("v12_p3_n1.laz");
    const std::size_t record = s.file.header.record_length;
    const auto& items = s.file.info.items;
    const auto& transform = s.file.header.transform;
    const point_array dump =
        testing::read_xyz_dump(shared_dir() / "fixtures" / "v12_p3_n1.xyz.txt.gz");
    pointwise_chunk_decoder decoder;
    point_array out(1, point_xyz{7, 7, 7});

    EXPECT_EQ(decoder.decode(s.bytes, items, 0, transform, out.data()), 0u);
    EXPECT_EQ(out[0], (point_xyz{7, 7, 7}));
    // The raw record and the coder's four bytes, which the encoder writes even here ...
    EXPECT_EQ(decoder.decode(s.bytes, items, 1, transform, out.data()), record + 4);
    EXPECT_TRUE(same_points(out, dump));
    // ... but a point needs none of them: at the very end of the data their absence is no error.
    out[0] = {};
    EXPECT_EQ(decoder.decode(s.bytes.first(record), items, 1, transform, out.data()), record);
    EXPECT_TRUE(same_points(out, dump));
}

TEST(pointwise_chunk, rejects_repeated_items) {
    const laz_item point10{item_type::point10, 20, 2};
    const laz_item gps{item_type::gpstime11, 8, 2};
    const laz_item extra{item_type::byte, 2, 2};
    const std::vector<std::byte> bytes(64);
    point_array out(2);
    pointwise_chunk_decoder decoder;
    for (const std::vector<laz_item>& items :
         {std::vector{point10, gps, gps}, std::vector{point10, extra, gps, extra}}) {
        EXPECT_THROW(decoder.decode(bytes, items, 2, {}, out.data()), error);
    }
    EXPECT_NO_THROW(decoder.decode(bytes, std::vector{point10, gps, extra}, 1, {}, out.data()));
}

} // namespace
} // namespace cloudthin::laz
