/*
 * Tests the ascii and binary PCD writers from point source to finished file. Expected bytes are
 * rebuilt here from the format, then compared with what arrives on disk for arrays, for streams in
 * blocks of many sizes and for several thread counts. Streams that miscount or throw must leave
 * the directory as it was. The last test checks the rounding summary that the binary writer
 * returns.
 */
#include <gtest/gtest.h>

#include "common/error.hpp"
#include "common/point_array_stream.hpp"
#include "output/output_file.hpp"
#include "pcd/ascii_lines.hpp"
#include "pcd/binary_records.hpp"
#include "pcd/pcd_header.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"
#include "pcd/write_stream_in_blocks.hpp"
#include "support/pcd_array_writers.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace cloudthin {
namespace {

using testing::read_text;
using testing::snapshot;
using testing::temp_dir;
using testing::write_text_file;

// An unorganised cloud has height 1, so the same count stands in both WIDTH and POINTS.
std::string header_for(const std::string& count, const std::string& data_kind) {
    return "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\n"
           "TYPE F F F\nCOUNT 1 1 1\nWIDTH " +
           count + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + count + "\nDATA " + data_kind +
           "\n";
}

// Little-endian bytes of float32 bit patterns, spelled out so the test does not share the
// writer's conversion.
std::string float_bytes(std::initializer_list<std::uint32_t> patterns) {
    // The lowest byte comes first: 0x3f800000 becomes 00 00 80 3f.
    std::string bytes;
    for (std::uint32_t bits : patterns)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((bits >> shift) & 0xff);
    return bytes;
}

TEST(write_pcd, writes_exact_files) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // FLT_MAX is 2^128 - 2^104, and the next step would be 2^128. The midpoint rounds to even,
    // which here means infinity, while the double just below it still rounds to FLT_MAX,
    // 0x7f7fffff.
    const double float_tie = std::ldexp(1.0, 128) - std::ldexp(1.0, 103); // halfway past FLT_MAX
    const point_array three_ascii = {{1.5, -2.25, 0.0},
                                     {100.123456789, 0.0078125, -0.0000001},
                                     {1e20, std::numeric_limits<double>::quiet_NaN(), -inf}};
    // The float after 1 is 1 + 2^-23, so 1 + 2^-24 is a tie that goes down to the even 0x3f800000.
    // The tie 1 + 3 * 2^-24 goes up to the even 0x3f800002. Together they rule out both truncation
    // and always rounding half up.
    const point_array three_binary = {
        {100.123456789, -1.0, -0.0},
        {1e39, -1e39, 1 + std::ldexp(1.0, -24)},
        {1 + 3 * std::ldexp(1.0, -24), float_tie, std::nextafter(float_tie, 0.0)}};
    struct row {
        const char* name;
        void (*write)(const std::string&, const point_array&);
        point_array points;
        std::string expected;
    };
    const row rows[] = {
        {"ascii, empty", write_pcd_ascii, {}, header_for("0", "ascii")},
        {"binary, empty", write_pcd_binary, {}, header_for("0", "binary")},
        {"ascii, three", write_pcd_ascii, three_ascii,
         header_for("3", "ascii") + "1.500000 -2.250000 0.000000\n"
                                    "100.123457 0.007812 -0.000000\n"
                                    "100000000000000000000.000000 nan -inf\n"},
        {"binary, three", write_pcd_binary, three_binary,
         header_for("3", "binary") + float_bytes({0x42c83f36, 0xbf800000, 0x80000000, // nearest
                                                  0x7f800000, 0xff800000, 0x3f800000, // ±inf, tie
                                                  0x3f800002, 0x7f800000, 0x7f7fffff})},
    };
    // Ties the first expected pattern to a readable decimal value, independently of the writer.
    EXPECT_EQ(std::bit_cast<float>(0x42c83f36u), 100.1234588623046875);
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row writes to the same path, so a later row also shows that nothing of the earlier
        // file remains.
        const std::string path = dir / "out.pcd";
        r.write(path, r.points);
        EXPECT_EQ(read_text(path), r.expected);
    }
}

// Many bit patterns are NaN, so this checks the class of the value and not its exact bytes.
TEST(write_pcd, binary_nan_stays_nan) {
    temp_dir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    write_pcd_binary(dir / "nan.pcd", {{nan, -nan, 1.0}});
    const std::string data = read_text(dir / "nan.pcd").substr(header_for("1", "binary").size());
    ASSERT_EQ(data.size(), 12u);
    for (std::size_t i = 0; i < 2; ++i) {
        std::uint32_t bits = 0;
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over
        // the higher bits.
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[4 * i + b]))
                    << (8 * b);
        EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits))) << i;
    }
}

using stream_writer = void (*)(const std::string&, point_stream&);

// Drops the returned summary, so that the binary writer fits the void signature of stream_writer.
void write_binary_stream(const std::string& path, point_stream& points) {
    write_pcd_binary(path, points);
}

struct encoding {
    const char* name;
    stream_writer write;
};
// The type of the write field selects the stream overload of write_pcd_ascii. The names double as
// the DATA word of the header in expected_file.
constexpr encoding encodings[] = {{"ascii", write_pcd_ascii}, {"binary", write_binary_stream}};

// Survey-like points, enough for several writes of either encoding.
point_array survey_points(std::size_t count) {
    point_array points(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double step = static_cast<double>(i);
        // Every point differs, so a lost, repeated or swapped block changes the bytes. In float32,
        // neighbours may share x and y, whose floats lie 0.03125 and 0.5 apart here, but the steps
        // of 0.0001 in z stay distinct.
        points[i] = {431000.0 + 0.001 * step, 4834000.0 - 0.013 * step, 0.0001 * step - 15.0};
    }
    return points;
}

// The file a writer must make of `points`, built here from the format itself: the header text,
// then per point either three numbers with six decimals, spaces between and a newline after
// (ascii), or the little-endian bit patterns of the three coordinates rounded to float32
// (binary).
std::string expected_file(const std::string& kind, const point_array& points) {
    std::string bytes = header_for(std::to_string(points.size()), kind);
    for (const point_xyz& p : points) {
        for (const double v : {p.x, p.y, p.z}) {
            if (kind == "binary") {
                bytes += float_bytes({std::bit_cast<std::uint32_t>(static_cast<float>(v))});
                continue;
            }
            // Large enough for survey coordinates, though not for every double: the largest ones
            // need over 300 characters.
            char text[64];
            bytes.append(
                text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr);
            bytes += ' ';
        }
        // Each ascii number was followed by a space; the one after z becomes the line end.
        if (kind == "ascii")
            bytes.back() = '\n';
    }
    return bytes;
}

// Enough points for several writes of either encoding, so block order and boundaries show;
// the whole cloud in one block is how an array is handed over.
TEST(write_pcd, streams_of_any_block_size_give_the_expected_bytes) {
    temp_dir dir;
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{300'001}}) {
        const point_array points = survey_points(count);
        for (const encoding& e : encodings) {
            const std::string expected = expected_file(e.name, points);
            // The last size hands over the whole cloud at once; the maximum with 1 avoids a block
            // size of zero for the empty cloud.
            for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{65536},
                                            std::max(count, std::size_t{1})}) {
                SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(count) +
                             " points, blocks of " + std::to_string(block));
                point_array_stream stream(points, block);
                e.write(dir / "out.pcd", stream);
                // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of file
                // content.
                EXPECT_TRUE(read_text(dir / "out.pcd") == expected);
            }
        }
    }
}

// The writers use one or two threads; more show that the hand-over does not depend on two.
TEST(write_pcd, blocks_reach_the_file_in_order_on_any_number_of_threads) {
    // Pairs a formatter with its plan, the points per write and the most bytes a point can take.
    // The kind selects both the header text and the expected bytes.
    struct layout {
        const char* kind;
        block_plan plan;
        block_formatter format;
    };
    const layout layouts[] = {
        {"ascii", {ascii_block_points, ascii_line_max_chars}, format_ascii_lines},
        // Binary writes of the ascii size, so that these points span several of them too.
        {"binary", {ascii_block_points, binary_record_size}, pack_binary_records},
    };
    temp_dir dir;
    // Six writes end a round of two or three threads; five end one part-way through a round.
    for (const std::size_t writes : {5u, 6u}) {
        // All writes but the last are full and the last holds three points, so the short final
        // write is covered too: 5 writes need 4 full blocks plus 3 points.
        const point_array points = survey_points((writes - 1) * ascii_block_points + 3);
        for (const layout& l : layouts) {
            const std::string expected = expected_file(l.kind, points);
            for (const unsigned threads : {1u, 2u, 3u, 4u}) {
                SCOPED_TRACE(std::string(l.kind) + ", " + std::to_string(writes) + " writes on " +
                             std::to_string(threads) + " threads");
                // Small blocks of 7 make the writer gather many of them for each write, whose
                // boundaries need not match the stream's.
                point_array_stream stream(points, 7);
                output_file file(dir / "out.pcd");
                // The header must be written before the data, and commit comes last, once
                // write_stream_in_blocks has returned.
                file.write(format_pcd_header(points.size(), l.kind));
                write_stream_in_blocks(file, stream, l.plan, l.format, threads);
                file.commit();
                EXPECT_TRUE(read_text(dir / "out.pcd") == expected);
            }
        }
    }
}

// Announces `announced` points and yields `blocks` times the block `points`.
class miscounted_stream final : public point_stream {
  public:
    miscounted_stream(point_array points, std::uint64_t announced, std::size_t blocks)
        : points_(std::move(points)), announced_(announced), blocks_left_(blocks) {}
    std::uint64_t size() const override { return announced_; }
    // An empty span means the end. Otherwise the same points are handed out again as a view into
    // points_, so the stream must outlive the use of the span.
    std::span<const point_xyz> next() override {
        if (blocks_left_ == 0)
            return {};
        --blocks_left_;
        given_ += points_.size();
        return points_;
    }
    // Shows the test how far the writer read before it gave up.
    std::uint64_t points_given() const { return given_; }

  private:
    point_array points_;
    std::uint64_t announced_;
    std::size_t blocks_left_;
    std::uint64_t given_ = 0;
};

// Covers a stream that ends early and ones that run past their size, including an announced size
// of zero. All of them must end in an error.
TEST(write_pcd, a_stream_yielding_another_count_than_announced_leaves_no_file) {
    const point_array points = survey_points(10'000);
    struct row {
        const char* name;
        std::uint64_t announced;
        std::size_t blocks;
    };
    // A stream yielding more is stopped at the block that passes its size, not drained.
    const row rows[] = {{"fewer", 10'001, 1}, {"more", 10'000, 1000}, {"more than none", 0, 1000}};
    temp_dir dir;
    for (const encoding& e : encodings) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(e.name) + ", " + r.name);
            miscounted_stream stream(points, r.announced, r.blocks);
            EXPECT_THROW(e.write(dir / "out.pcd", stream), error);
            // The writer may take at most the one block that crosses the limit. For "more" that is
            // 20,000 points, against the 10,000,000 the stream could yield.
            EXPECT_LE(stream.points_given(), r.announced + points.size());
            // Neither an output nor a temporary may remain; this also leaves the directory empty
            // for the next row.
            EXPECT_TRUE(snapshot(dir.path()).empty());
        }
    }
}

// Yields `good_blocks` blocks of the points, then throws as a reader does on damaged input.
class failing_stream final : public point_stream {
  public:
    failing_stream(const point_array& points, std::size_t good_blocks)
        : points_(points, 1000), good_blocks_(good_blocks) {}
    // Announces the full count, so the error comes from next() and not from a wrong size.
    std::uint64_t size() const override { return points_.size(); }
    std::span<const point_xyz> next() override {
        // The count is compared before it is lowered, so 0 good blocks throws on the first call
        // and 300 throws on the 301st.
        if (good_blocks_-- == 0)
            throw error("损坏的输入");
        return points_.next();
    }

  private:
    point_array_stream points_;
    std::size_t good_blocks_;
};

// With 1000 points a block, the cloud has 400 blocks. Failing after 0 tests an error before any
// point arrives; failing after 300 tests one after 300,000 points were handed over.
TEST(write_pcd, a_stream_failing_midway_leaves_an_existing_output_unchanged) {
    const point_array points = survey_points(400'000);
    temp_dir dir;
    write_text_file(dir / "out.pcd", "previous output");
    // Comparing whole snapshots catches a leftover temporary as well as a changed output.
    const auto before = snapshot(dir.path());
    for (const encoding& e : encodings) {
        for (const std::size_t good_blocks : {std::size_t{0}, std::size_t{300}}) {
            SCOPED_TRACE(std::string(e.name) + ", after " + std::to_string(good_blocks));
            failing_stream stream(points, good_blocks);
            EXPECT_THROW(e.write(dir / "out.pcd", stream), error);
            EXPECT_EQ(snapshot(dir.path()), before);
        }
    }
}

// The summary holds the largest distance between a coordinate and its float32 value, and the
// absolute value of the coordinate where it arose. Both stay 0 when no finite coordinate is
// rounded.
TEST(write_pcd, binary_summary_gives_the_largest_float_rounding) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        const char* name;
        point_array points;
        double error;
        double magnitude;
    };
    // 4834000.1 lies between the floats 4834000 and 4834000.5: the subtraction is exact.
    const double utm_error = 4834000.1 - 4834000.0;
    // 4834000.25 and 4834001.25 are both 0.25 from their nearest floats, and the first one met is
    // kept, so a later equal error must not replace it. In the last row a finite -1e39 overflows
    // to infinity, giving an infinite error at magnitude 1e39; the 2e39 after it changes nothing.
    // Coordinates that were already nan or infinite do not count.
    const row rows[] = {
        {"exactly representable", {{1.5, -2.25, 0.0}, {4834000.5, -0.0, 0x1p100}}, 0.0, 0.0},
        {"not finite, left out", {{nan, inf, -inf}}, 0.0, 0.0},
        {"utm northing", {{431000.0, 4834000.1, 12.5}, {0.1, 0.2, 0.3}}, utm_error, 4834000.1},
        {"first of equal errors",
         {{1.0, -4834000.25, 2.0}, {4834001.25, 0.5, 0.5}},
         0.25,
         4834000.25},
        {"beyond the float range",
         {{1.0, 4834000.1, 0.5}, {0.1, nan, 0.1}, {-1e39, 2e39, 0.0}},
         inf,
         1e39},
    };
    temp_dir dir;
    for (const row& r : rows) {
        // With one point per block, the maximum must carry over from block to block; with 65536,
        // each row fits in a single block.
        for (const std::size_t block : {std::size_t{1}, std::size_t{65536}}) {
            SCOPED_TRACE(std::string(r.name) + ", blocks of " + std::to_string(block));
            point_array_stream stream(r.points, block);
            const pcd_write_summary summary = write_pcd_binary(dir / "out.pcd", stream);
            EXPECT_EQ(summary.largest_rounding_error, r.error);
            EXPECT_EQ(summary.at_magnitude, r.magnitude);
        }
    }
    // Confirms the expected error by a real conversion: 4834000.1 is nearer to the float 4834000
    // than to 4834000.5.
    EXPECT_EQ(utm_error, std::fabs(static_cast<double>(4834000.0f) - 4834000.1));
}

} // namespace
} // namespace cloudthin
