#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "pcd/write_pcd_ascii.hpp"
#include "pcd/write_pcd_binary.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace cloudthin {
namespace {

using testing::read_text;
using testing::temp_dir;

std::string header_for(const std::string& count, const std::string& data_kind) {
    return "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\n"
           "TYPE F F F\nCOUNT 1 1 1\nWIDTH " +
           count + "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + count + "\nDATA " + data_kind +
           "\n";
}

// Little-endian bytes of float32 bit patterns, spelled out so the test does not share the
// writer's conversion.
std::string float_bytes(std::initializer_list<std::uint32_t> patterns) {
    std::string bytes;
    for (std::uint32_t bits : patterns)
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((bits >> shift) & 0xff);
    return bytes;
}

TEST(write_pcd, writes_exact_files) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double float_tie = std::ldexp(1.0, 128) - std::ldexp(1.0, 103); // halfway past FLT_MAX
    const point_array three_ascii = {{1.5, -2.25, 0.0},
                                     {100.123456789, 0.0078125, -0.0000001},
                                     {1e20, std::numeric_limits<double>::quiet_NaN(), -inf}};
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
    EXPECT_EQ(std::bit_cast<float>(0x42c83f36u), 100.1234588623046875);
    temp_dir dir;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir / "out.pcd";
        r.write(path, r.points);
        EXPECT_EQ(read_text(path), r.expected);
    }
}

TEST(write_pcd, binary_nan_stays_nan) {
    temp_dir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    write_pcd_binary(dir / "nan.pcd", {{nan, -nan, 1.0}});
    const std::string data =
        read_text(dir / "nan.pcd").substr(header_for("1", "binary").size());
    ASSERT_EQ(data.size(), 12u);
    for (std::size_t i = 0; i < 2; ++i) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[4 * i + b]))
                    << (8 * b);
        EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits))) << i;
    }
}

// Enough points for several blocks on both threads, so block order and boundaries show.
TEST(write_pcd, large_clouds_keep_every_point_in_order) {
    point_array points(300'001);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double step = static_cast<double>(i);
        points[i] = {431000.0 + 0.001 * step, 5412000.0 - 0.01 * step, 0.0001 * step - 15.0};
    }
    std::string ascii = header_for(std::to_string(points.size()), "ascii");
    std::string binary = header_for(std::to_string(points.size()), "binary");
    const std::size_t binary_header_size = binary.size();
    for (const point_xyz& p : points) {
        for (double v : {p.x, p.y, p.z}) {
            char text[64];
            ascii.append(
                text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr);
            ascii += ' ';
            const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
            binary += float_bytes({bits});
        }
        ascii.back() = '\n';
    }
    temp_dir dir;
    write_pcd_ascii(dir / "a.pcd", points);
    write_pcd_binary(dir / "b.pcd", points);
    EXPECT_TRUE(read_text(dir / "a.pcd") == ascii);
    const std::string written = read_text(dir / "b.pcd");
    EXPECT_EQ(written.size(), binary_header_size + 12 * points.size());
    EXPECT_TRUE(written == binary);
}

} // namespace
} // namespace cloudthin
