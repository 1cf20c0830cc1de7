// Writes one fuzz_chunk seed per LAZ file: its item list, its first chunk and that chunk's point
// count. Files that cannot be read are skipped.
//   chunk_seeds OUT_DIR FILE...
#include "common/error.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

using namespace cloudthin;

// The first chunk as offset, size and point count.
laz::chunk_entry first_chunk(std::span<const std::byte> file, const las_header& header,
                             const laz::laszip_info& info) {
    const std::size_t data = header.offset_to_point_data;
    // A pointwise file has no chunk table, so everything after the header counts as one chunk that
    // holds all the points.
    if (info.compressor == laz::compressor::pointwise)
        return {data, file.size() - data, 0, header.point_count};
    const auto table = laz::read_chunk_table(*memory_source(file), data, info.chunk_size,
                                             info.has_variable_chunks(), header.point_count);
    if (table && !table->empty())
        return table->front();
    // Without a usable table the chunk's end is unknown, so the rest of the file stands in for it.
    // With fixed-size chunks the first one holds at most chunk_size points: 50000 per chunk and
    // 1200 points in the file give 1200.
    const std::uint64_t points = info.has_variable_chunks()
                                     ? header.point_count
                                     : std::min<std::uint64_t>(info.chunk_size, header.point_count);
    // The point data opens with the 8-byte offset of the chunk table, so the first chunk starts
    // after it.
    return {data + 8, file.size() - data - 8, 0, points};
}

// Appends the value's bytes in the machine's own order, which is how split_chunk_input copies them
// back.
template <typename T> void append(std::vector<char>& out, T value) {
    const auto* bytes = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: chunk_seeds OUT_DIR FILE...\n";
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    std::filesystem::create_directories(out_dir);
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<char> text((std::istreambuf_iterator<char>(in)), {});
        const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(text.data()),
                                              text.size());
        // The try block sits inside the loop, so an error in one file skips that file alone, and
        // nothing has been written for it yet.
        try {
            const las_header header = read_las_header(*memory_source(file));
            const auto payload = find_laszip_vlr(*memory_source(file), header);
            if (!payload)
                continue;
            const laz::laszip_info info = laz::read_laszip_vlr(*payload, header);
            if (info.compressor == laz::compressor::none || header.point_count == 0)
                continue;
            const laz::chunk_entry chunk = first_chunk(file, header, info);
            // Short seeds keep the fuzzer fast: a pointwise chunk cut after a few kilobytes still
            // reaches every decoder, a layered one must keep its layers whole to be read at all.
            const std::size_t limit = info.compressor == laz::compressor::layered ? 60000 : 4000;
            // A chunk size taken from the table may reach past the end of the file, hence the
            // bound by the bytes that remain.
            const std::size_t size = std::min({chunk.size, file.size() - chunk.offset, limit});
            std::vector<char> seed;
            // The fields must follow in the order split_chunk_input reads them. With a 46-byte
            // payload the count sits at byte 48 and the chunk starts at byte 52.
            append(seed, static_cast<std::uint16_t>(payload->size()));
            seed.insert(seed.end(), reinterpret_cast<const char*>(payload->data()),
                        reinterpret_cast<const char*>(payload->data()) + payload->size());
            // The cap must stay within max_points in fuzz_chunk.cpp (4096), since that target
            // returns without decoding when the count is larger.
            append(seed,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk.point_count, 2048)));
            seed.insert(seed.end(), text.begin() + static_cast<std::ptrdiff_t>(chunk.offset),
                        text.begin() + static_cast<std::ptrdiff_t>(chunk.offset + size));
            // Only the file name is kept, so inputs of the same name from different folders share
            // one seed file and the last one stays.
            std::ofstream(out_dir / std::filesystem::path(argv[i]).filename(), std::ios::binary)
                .write(seed.data(), static_cast<std::streamsize>(seed.size()));
        } catch (const error&) {
        }
    }
    return 0;
}
