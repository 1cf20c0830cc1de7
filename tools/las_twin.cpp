// Writes an uncompressed LAS file with the same header layout, record length and coordinates as
// a LAZ file, other attributes zero, so benchmarks can time a LAS input of the same size:
//   las_twin INPUT.laz OUTPUT.las
#include "common/point_array_stream.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/read_las_points.hpp"
#include "support_file.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: las_twin INPUT.laz OUTPUT.las\n");
        return 2;
    }
    try {
        const std::vector<std::byte> file = cloudthin::tools::read_file(argv[1]);
        const cloudthin::las_header header =
            cloudthin::read_las_header(*cloudthin::memory_source(file));
        const cloudthin::point_array points =
            cloudthin::collect_points(*cloudthin::read_las_points(cloudthin::memory_source(file)));

        // Start from the input's own header so that scale, offset, bounds and point counts carry
        // over; only the fields that describe the layout are patched below.
        std::vector<std::byte> head(file.begin(), file.begin() + header.header_size);
        const auto format = static_cast<std::byte>(header.point_format);
        // A LAZ header marks compression in this byte, so the parsed format number replaces it.
        head[104] = format;
        // The variable length records are dropped, so points begin right after the header. This
        // offset and the zero record count below have to agree.
        const auto offset = static_cast<std::uint32_t>(header.header_size);
        std::memcpy(&head[96], &offset, 4);
        const std::uint32_t no_vlrs = 0;
        std::memcpy(&head[100], &no_vlrs, 4);

        // Records start zeroed and only their first 12 bytes are filled, which leaves the other
        // attributes zero.
        std::vector<std::byte> records(points.size() * header.record_length);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double xyz[3] = {points[i].x, points[i].y, points[i].z};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                // Undoes the scale and offset to get the stored integer back. Rounding matters
                // because the division can land just below the whole number, and truncation would
                // then lose one unit.
                const auto stored = static_cast<std::int32_t>(std::lround(
                    (xyz[axis] - header.transform.offset[axis]) / header.transform.scale[axis]));
                std::memcpy(&records[i * header.record_length + 4 * axis], &stored, 4);
            }
        }
        std::FILE* out = std::fopen(argv[2], "wb");
        // The conditions run in order and stop at the first failure. fclose is among them because
        // buffered data may only fail to reach the file then.
        if (out == nullptr || std::fwrite(head.data(), 1, head.size(), out) != head.size() ||
            std::fwrite(records.data(), 1, records.size(), out) != records.size() ||
            std::fclose(out) != 0) {
            std::perror(argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "las_twin: %s\n", e.what());
        return 1;
    }
    return 0;
}
