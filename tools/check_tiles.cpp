// Checks a tile_laz output against its input with our own chunk decoders:
//   check_tiles INPUT.laz TILED.laz [SAMPLES]
// For SAMPLES chunks spread over the output (default 8, always the first and the last) it decodes
// the output chunk and the input chunk it copies, and requires every point to be the input point
// moved by exactly that tile's shift in stored units (z unchanged), and the output chunk to
// consume exactly the bytes its table entry gives. It also checks the output's point count and
// chunk table against the input's.
#include "common/point_array.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/layered_chunk.hpp"
#include "input/laz/pointwise_chunk.hpp"
#include "mapped_file.hpp"
#include "tile_grid.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cloudthin;

// Opens one LAZ file and reads everything needed to decode any of its chunks. The constructor
// works in a fixed order: the header locates the LASzip VLR, the VLR gives the chunk size and item
// layout, and both feed the chunk table reader. A file without the VLR or a readable table throws,
// so a constructed object can decode at once.
struct laz_file {
    explicit laz_file(const std::string& path)
        : mapped(path), source(memory_source(mapped.bytes())) {
        header = read_las_header(*source);
        const auto payload = find_laszip_vlr(*source, header);
        if (!payload)
            throw std::runtime_error(path + " has no LASzip VLR");
        info = laz::read_laszip_vlr(*payload, header);
        auto table = laz::read_chunk_table(*source, header.offset_to_point_data, info.chunk_size,
                                           info.has_variable_chunks(), header.point_count);
        if (!table)
            throw std::runtime_error(path + " has no usable chunk table");
        chunks = std::move(*table);
    }

    // The chunk's points in stored units (identity transform).
    std::vector<point_xyz> decode(const laz::chunk_entry& chunk) const {
        // The count comes from the chunk table entry, so two chunks whose entries agree give
        // vectors of equal length.
        std::vector<point_xyz> points(chunk.point_count);
        const coordinate_transform stored;
        const std::uint64_t end = chunk.offset + chunk.size;
        // Layered and pointwise chunks need different decoders, but both take the same byte range
        // and item list.
        if (info.compressor == laz::compressor::layered) {
            laz::layered_chunk_decoder decoder;
            decoder.begin(*source, chunk.offset, end, info.items, points.size(), stored);
            decoder.decode(points);
        } else {
            laz::pointwise_chunk_decoder decoder;
            decoder.begin(*source, chunk.offset, end, info.items, points.size(), stored);
            decoder.decode(points);
            // The decoder reports where it stopped as a file offset. Subtracting the chunk's start
            // gives the bytes used, which must equal the table's size: stopping early is an error
            // just as running over is.
            const std::uint64_t used = decoder.end_offset() - chunk.offset;
            if (used != chunk.size)
                throw std::runtime_error("chunk at " + std::to_string(chunk.offset) + " used " +
                                         std::to_string(used) + " of its " +
                                         std::to_string(chunk.size) + " bytes");
        }
        return points;
    }

    // Members are initialised in declaration order and source is built from mapped.bytes(), so
    // mapped must stay above it.
    tools::mapped_file mapped;
    std::unique_ptr<byte_source> source;
    las_header header;
    laz::laszip_info info;
    std::vector<laz::chunk_entry> chunks;
};

// Runs the cheap checks on counts first, then decodes the sampled chunks. The first mismatch
// throws, and main turns that into exit code 1.
void check(const std::string& input, const std::string& tiled, std::size_t samples) {
    const laz_file source(input);
    const laz_file output(tiled);
    // Integer division drops a remainder, so the product below is compared with the output count.
    // With 10 input points and 25 output points, copies is 2 and 2 * 10 is not 25, which is
    // rejected.
    const std::uint64_t copies = output.header.point_count / source.header.point_count;
    if (copies == 0 || copies * source.header.point_count != output.header.point_count)
        throw std::runtime_error("the output count is not a whole number of copies");
    if (output.chunks.size() != copies * source.chunks.size())
        throw std::runtime_error("the output does not hold every chunk once per copy");
    // The expected shifts are worked out again from the input and the number of copies, not taken
    // from the output.
    const tools::tile_grid grid =
        tools::make_tile_grid(source.mapped.bytes(), source.header, copies);

    const std::size_t total = output.chunks.size();
    std::size_t points_checked = 0;
    for (std::size_t s = 0; s < samples; ++s) {
        // Spreads the samples evenly with both ends included: 10 chunks and 4 samples give j = 0,
        // 3, 6, 9. A single sample is handled apart because the divisor would be 0. With more
        // samples than chunks some repeat: 3 chunks and 5 samples give 0, 0, 1, 1, 2.
        const std::size_t j = samples == 1 ? 0 : s * (total - 1) / (samples - 1);
        // The output holds the input's chunks in order, once per copy. With 3 input chunks, j = 7
        // is copy 2 and input chunk 1.
        const std::uint64_t t = j / source.chunks.size();
        const laz::chunk_entry& from = source.chunks[j % source.chunks.size()];
        const laz::chunk_entry& to = output.chunks[j];
        // Equal point counts also make it valid to index actual with the positions of expected
        // below.
        if (to.size != from.size || to.point_count != from.point_count)
            throw std::runtime_error("chunk " + std::to_string(j) + " differs in size or count");
        const std::vector<point_xyz> expected = source.decode(from);
        const std::vector<point_xyz> actual = output.decode(to);
        // Stored LAS coordinates are 32-bit integers, which a double holds exactly, so the points
        // can be compared without a tolerance.
        const auto dx = static_cast<double>(grid.shift_x(t));
        const auto dy = static_cast<double>(grid.shift_y(t));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const point_xyz want{expected[i].x + dx, expected[i].y + dy, expected[i].z};
            if (actual[i] != want)
                throw std::runtime_error("chunk " + std::to_string(j) + " point " +
                                         std::to_string(i) + " is not its source point shifted");
        }
        // A chunk that is sampled twice is counted twice here.
        points_checked += expected.size();
        std::printf("chunk %zu (copy %llu, shift %lld %lld): %zu points match\n", j,
                    static_cast<unsigned long long>(t), static_cast<long long>(grid.shift_x(t)),
                    static_cast<long long>(grid.shift_y(t)), expected.size());
    }
    std::printf("ok: %llu points in %zu chunks, %zu points checked\n",
                static_cast<unsigned long long>(output.header.point_count), total, points_checked);
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage, 1 a failed check or unreadable input, 0 that all sampled
    // chunks match.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: check_tiles INPUT.laz TILED.laz [SAMPLES]\n");
        return 2;
    }
    try {
        // strtoul gives 0 for text that is not a number. The next line turns 0 into 1, so such an
        // argument checks the first chunk only.
        const std::size_t samples = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 8;
        check(argv[1], argv[2], samples == 0 ? 1 : samples);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "check_tiles: %s\n", e.what());
        return 1;
    }
    return 0;
}
