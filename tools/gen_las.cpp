// Writes a synthetic airborne-style LAS file for benchmarks and tests:
//   gen_las OUTPUT POINTS [VERSION_MINOR [FORMAT [EXTRA_BYTES]]]
// Scan lines sweep across a 1 km tile over gently rolling terrain, at centimetre scale. The header
// gets the points' bounding box once they are written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Indexed by point format, so main must reject formats outside 0-10 before it looks up a length.
constexpr std::size_t minimum_record_length[] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

// The type of value sets how many bytes are written, so callers cast to the exact field width.
// memcpy is needed because header fields sit at odd offsets such as 105; at + sizeof value must
// stay within bytes.
template <class T> void put(std::vector<unsigned char>& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: gen_las OUTPUT POINTS [VERSION_MINOR [FORMAT [EXTRA_BYTES]]]\n");
        return 2;
    }
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    const int minor = argc > 3 ? std::atoi(argv[3]) : 2;
    const int format = argc > 4 ? std::atoi(argv[4]) : 1;
    const std::size_t extra = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 0;
    if (minor < 0 || minor > 4 || format < 0 || format > 10) {
        std::fprintf(stderr, "gen_las: version 1.0-1.4 and format 0-10 only\n");
        return 2;
    }
    const std::size_t header_size = minor >= 4 ? 375 : minor == 3 ? 235 : 227;
    // Extra bytes extend each record past its standard fields: format 1 with 4 extra bytes gives
    // 28 + 4 = 32.
    const std::size_t record_length = minimum_record_length[format] + extra;

    std::vector<unsigned char> header(header_size, 0);
    std::memcpy(header.data(), "LASF", 4);
    header[24] = 1;
    header[25] = static_cast<unsigned char>(minor);
    std::memcpy(header.data() + 26, "cloudthin gen_las", 17);
    put(header, 94, static_cast<std::uint16_t>(header_size));
    // Point data starts right after the header because no variable length records are written.
    put(header, 96, static_cast<std::uint32_t>(header_size));
    header[104] = static_cast<unsigned char>(format);
    put(header, 105, static_cast<std::uint16_t>(record_length));
    const bool legacy_fits = format <= 5 && count <= 0xFFFFFFFFu;
    put(header, 107, static_cast<std::uint32_t>(legacy_fits ? count : 0));
    const double scale[3] = {0.01, 0.01, 0.001};
    // Stored integers are relative to these offsets: x = 250.0 is stored as 25000 and reads back
    // as 431250.0.
    const double offset[3] = {431000.0, 5412000.0, 0.0};
    for (int axis = 0; axis < 3; ++axis) {
        put(header, 131 + 8 * static_cast<std::size_t>(axis), scale[axis]);
        put(header, 155 + 8 * static_cast<std::size_t>(axis), offset[axis]);
    }
    // Offset 247 exists only in the 375-byte header; in the shorter ones this write would run past
    // the vector.
    if (minor >= 4)
        put(header, 247, count);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fwrite(header.data(), 1, header.size(), out);

    std::mt19937_64 random(42);
    std::normal_distribution<double> noise(0.0, 0.05);
    const std::size_t block_points = 1 << 16;
    // Zeroed once and reused for each block. The loop overwrites the same few bytes in each
    // record, so the rest stay zero throughout the file.
    std::vector<unsigned char> block(block_points * record_length, 0);
    const double line_spacing = 2.0;
    const std::uint64_t points_per_line = 4000;
    std::int32_t lowest[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    std::int32_t highest[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (std::uint64_t done = 0; done < count;) {
        // The last block may be short: 100000 points are written as 65536 and then 34464.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block_points, count - done));
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t index = done + i;
            const double line = static_cast<double>(index / points_per_line);
            const double along = static_cast<double>(index % points_per_line) / points_per_line;
            // The sweep wraps after 500 lines, or 2,000,000 points; later lines fall on the same x
            // positions again.
            const double x = std::fmod(line * line_spacing, 1000.0) + noise(random);
            const double y = along * 1000.0 + noise(random);
            const double z = 120.0 + 15.0 * std::sin(x / 90.0) * std::cos(y / 70.0) + noise(random);
            unsigned char* record = block.data() + i * record_length;
            const double xyz[3] = {x + 250.0, y, z};
            for (int axis = 0; axis < 3; ++axis) {
                // The extremes are taken from the rounded integers, so the header's bounds match
                // what a reader computes from the records.
                const auto stored = static_cast<std::int32_t>(std::lround(xyz[axis] / scale[axis]));
                std::memcpy(record + 4 * axis, &stored, 4);
                lowest[axis] = std::min(lowest[axis], stored);
                highest[axis] = std::max(highest[axis], stored);
            }
            record[12] = static_cast<unsigned char>(index & 0xFF);
            record[14] = 0x09; // first of one return
        }
        std::fwrite(block.data(), 1, n * record_length, out);
        done += n;
    }
    // With no points the extremes still hold their starting sentinels, so the bounds are left at
    // zero.
    if (count > 0) {
        double bounds[6];
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // The header stores each axis as maximum first, then minimum.
            bounds[2 * axis] = highest[axis] * scale[axis] + offset[axis];
            bounds[2 * axis + 1] = lowest[axis] * scale[axis] + offset[axis];
        }
        std::fseek(out, 179, SEEK_SET);
        std::fwrite(bounds, sizeof bounds, 1, out);
    }
    // Closing flushes what stdio still buffers, so a failure of that last write is reported here.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
