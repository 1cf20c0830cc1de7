// Writes a LAZ file holding COPIES copies of a chunked LAZ file's points, for benchmarks that need
// inputs larger than any encoder here can make:
//   tile_laz INPUT.laz OUTPUT.laz COPIES
// Copy t repeats every chunk of the input with the chunk's raw first record moved by the grid
// shift of tile t (tile_grid.hpp). Every later point of a chunk is coded as a difference from
// the point before it, so moving the first record moves the whole chunk. The output gets a new
// chunk table, point counts (legacy and 64-bit, by return too) and bounds; EVLRs are carried
// over. check_tiles verifies an output against its input.
#include "common/byte_reader.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/las_vlr.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "laz_encoding/laz_chunk_table_writer.hpp"
#include "mapped_file.hpp"
#include "tile_grid.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cloudthin;

// Copies through memcpy because header fields sit at unaligned offsets such as 107 or 235. The
// caller must make sure that at + sizeof(T) stays within bytes.
template <class T> T load(const std::vector<std::byte>& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

template <class T> void store(std::byte* at, T value) { std::memcpy(at, &value, sizeof value); }

// Adds in 64 bits so that an overflow shows before the value is narrowed again: 2147483000 + 1000
// gives 2147484000, above 2147483647, and throws instead of wrapping to a negative coordinate.
void add_to_stored(std::byte* at, std::int64_t shift) {
    std::int32_t value;
    std::memcpy(&value, at, 4);
    const std::int64_t moved = value + shift;
    if (moved < std::numeric_limits<std::int32_t>::min() ||
        moved > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("shifted coordinate leaves the 32-bit range: use fewer copies");
    store(at, static_cast<std::int32_t>(moved));
}

void write_all(std::FILE* out, const std::byte* data, std::size_t size, const char* path) {
    if (std::fwrite(data, 1, size, out) != size)
        throw std::runtime_error(std::string("cannot write ") + path);
}

// The header and VLRs of the input with the counts, bounds, chunk size and EVLR start of the
// tiled output.
std::vector<std::byte> tiled_prefix(std::span<const std::byte> file, const las_header& header,
                                    std::size_t laszip_payload_at, bool variable_chunks,
                                    const tools::tile_grid& grid, std::uint64_t copies,
                                    std::uint64_t evlr_start) {
    // The prefix keeps its length, so offset_to_point_data and the VLR positions stay valid and
    // every change below is a patch in place.
    std::vector<std::byte> prefix(file.begin(), file.begin() + header.offset_to_point_data);
    const std::uint64_t count = header.point_count * copies;
    // The 15 64-bit return counts end at byte 255 + 8 * 15 = 375, so a shorter header cannot hold
    // them.
    const bool has_count64 = header.version_minor >= 4 && header.header_size >= 375;
    const auto legacy = load<std::uint32_t>(prefix, 107);
    // A legacy count of 0 stays 0, leaving the 64-bit count as the only one. Otherwise 1.5 billion
    // points times 3 gives 4.5 billion, above 4294967295: the legacy fields become 0 if the 64-bit
    // count exists, and the run fails if it doesn't.
    if (legacy != 0) {
        const bool fits = count <= std::numeric_limits<std::uint32_t>::max();
        if (!fits && !has_count64)
            throw std::runtime_error("too many points for the 32-bit count of this LAS version");
        store(&prefix[107], static_cast<std::uint32_t>(fits ? count : 0));
        for (std::size_t r = 0; r < 5; ++r) {
            const auto by_return = load<std::uint32_t>(prefix, 111 + 4 * r);
            store(&prefix[111 + 4 * r], static_cast<std::uint32_t>(fits ? by_return * copies : 0));
        }
    }
    if (has_count64) {
        store(&prefix[247], count);
        for (std::size_t r = 0; r < 15; ++r)
            store(&prefix[255 + 8 * r], load<std::uint64_t>(prefix, 255 + 8 * r) * copies);
        // The EVLR start at 235 is rewritten only when the EVLR count at 243 is nonzero.
        if (load<std::uint32_t>(prefix, 243) != 0)
            store(&prefix[235], evlr_start);
    }
    // Shifts are in stored integer units, so scale turns them into coordinates: a shift of 50000
    // at scale 0.01 raises the maximum by 500. Only the X and Y maxima are changed; the minima and
    // Z keep the input's values.
    const double max_x =
        tools::header_bound(file, 0) +
        static_cast<double>(grid.shift_x(grid.columns - 1)) * header.transform.scale[0];
    const double max_y = tools::header_bound(file, 2) + static_cast<double>(grid.step_y) *
                                                            static_cast<double>(grid.rows - 1) *
                                                            header.transform.scale[1];
    store(&prefix[179], max_x);
    store(&prefix[195], max_y);
    if (variable_chunks)
        store(&prefix[laszip_payload_at + 12], laz::variable_chunk_size);
    return prefix;
}

// Works out the whole layout before opening the output, so the file can be written front to back
// without seeking: prefix, table pointer, tiles, chunk table, EVLRs.
void tile(const std::string& input, const char* output, std::uint64_t copies) {
    // Must outlive file and payload, which point into the mapping.
    const tools::mapped_file mapped(input);
    const std::span<const std::byte> file = mapped.bytes();
    const std::unique_ptr<byte_source> source = memory_source(file);
    const las_header header = read_las_header(*source);
    const auto payload = find_laszip_vlr(*source, header);
    if (!payload)
        throw std::runtime_error("not a LAZ file (no LASzip VLR)");
    const laz::laszip_info info = laz::read_laszip_vlr(*payload, header);
    if (info.compressor != laz::compressor::pointwise_chunked &&
        info.compressor != laz::compressor::layered)
        throw std::runtime_error("only chunked LAZ (compressor 2 or 3) can be tiled");
    const auto chunks = laz::read_chunk_table(*source, header.offset_to_point_data, info.chunk_size,
                                              info.has_variable_chunks(), header.point_count);
    if (!chunks || chunks->empty())
        throw std::runtime_error("the input has no usable chunk table");

    // A short last chunk may only come last: repeating one needs variable-size chunks.
    const bool variable_chunks =
        info.has_variable_chunks() || (copies > 1 && header.point_count % info.chunk_size != 0);
    // Written as !(max > min) so that NaN bounds are rejected along with empty or reversed ones.
    if (!(tools::header_bound(file, 0) > tools::header_bound(file, 1)) ||
        !(tools::header_bound(file, 2) > tools::header_bound(file, 3)))
        throw std::runtime_error("the header has no bounding box to place the tiles by");
    const tools::tile_grid grid = tools::make_tile_grid(file, header, copies);
    // Checks the largest stored X and Y of the farthest tiles. add_to_stored sees only the first
    // record of a chunk, so it would miss a later point that leaves the range.
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const double largest_stored =
            (tools::header_bound(file, 2 * axis) - header.transform.offset[axis]) /
                header.transform.scale[axis] +
            static_cast<double>(axis == 0 ? grid.shift_x(grid.columns - 1)
                                          : grid.step_y * static_cast<std::int64_t>(grid.rows - 1));
        if (largest_stored >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error(
                "the tiles leave the 32-bit coordinate range: use fewer copies");
    }

    // Chunks are copied as one block from the first chunk's start to the last one's end, so they
    // must be listed in file order.
    const std::size_t area_start = chunks->front().offset;
    const std::size_t area_end = chunks->back().offset + chunks->back().size;
    const std::size_t area_size = area_end - area_start;
    std::vector<tools::chunk_record> records;
    for (std::uint64_t t = 0; t < copies; ++t)
        for (const laz::chunk_entry& chunk : *chunks)
            records.push_back({static_cast<std::uint32_t>(chunk.point_count),
                               static_cast<std::uint32_t>(chunk.size)});
    // With 120000 points in chunks of 50000, two copies give 50000, 50000, 20000, 50000, 50000,
    // 20000. A fixed chunk size can't describe the short chunk in the middle, so the table then
    // needs variable chunks.
    const std::vector<std::byte> table = tools::encode_chunk_table(records, variable_chunks);

    // With the first chunk at 1008, an area of 5000 bytes and 3 copies, the table starts at 16008.
    const std::uint64_t table_at = area_start + area_size * copies;
    const std::uint64_t evlr_count = header.version_minor >= 4 && header.header_size >= 375
                                         ? load_le<std::uint32_t>(file.data() + 243)
                                         : 0;
    // Without EVLRs the end of the file stands in, which passes the upper check below.
    const std::uint64_t old_evlr_start =
        evlr_count != 0 ? load_le<std::uint64_t>(file.data() + 235) : file.size();
    if (old_evlr_start < area_end || old_evlr_start > file.size())
        throw std::runtime_error("EVLRs overlap the point data");
    // The prefix is a byte copy of the file's start, so the payload's offset in the file is also
    // its offset there. The EVLRs follow the table directly, which is why the table is encoded
    // first.
    const std::vector<std::byte> prefix =
        tiled_prefix(file, header, static_cast<std::size_t>(payload->data() - file.data()),
                     variable_chunks, grid, copies, table_at + table.size());

    // Opened only after the checks above, so an input they reject leaves an existing output
    // untouched.
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr)
        throw std::runtime_error(std::string("cannot create ") + output);
    write_all(out, prefix.data(), prefix.size(), output);
    std::byte pointer[8];
    store(pointer, static_cast<std::int64_t>(table_at));
    write_all(out, pointer, 8, output);
    // One buffer serves all tiles, so memory use grows with the input's point data and not with
    // copies.
    std::vector<std::byte> area(file.begin() + static_cast<std::ptrdiff_t>(area_start),
                                file.begin() + static_cast<std::ptrdiff_t>(area_end));
    for (std::uint64_t t = 0; t < copies; ++t) {
        // Restores the original records first; otherwise the shifts would add up from tile to
        // tile.
        std::memcpy(area.data(), file.data() + area_start, area_size);
        for (const laz::chunk_entry& chunk : *chunks) {
            std::byte* raw = area.data() + (chunk.offset - area_start);
            // X and Y are the first two 32-bit integers of the raw record that opens the chunk.
            // Chunk offsets count from the file's start, hence the subtraction of area_start
            // above.
            add_to_stored(raw, grid.shift_x(t));
            add_to_stored(raw + 4, grid.shift_y(t));
        }
        write_all(out, area.data(), area.size(), output);
    }
    write_all(out, table.data(), table.size(), output);
    if (evlr_count != 0)
        write_all(out, file.data() + old_evlr_start, file.size() - old_evlr_start, output);
    // Buffered data may reach the disk only here, so a full disk can first show up as a failed
    // close.
    if (std::fclose(out) != 0)
        throw std::runtime_error(std::string("cannot write ") + output);
}

} // namespace

int main(int argc, char** argv) {
    // strtoull returns 0 for text that isn't a number, so this catches both that and a count of 0.
    // Usage errors exit with 2, failures while tiling with 1.
    if (argc != 4 || std::strtoull(argv[3], nullptr, 10) == 0) {
        std::fprintf(stderr, "usage: tile_laz INPUT.laz OUTPUT.laz COPIES\n");
        return 2;
    }
    try {
        tile(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tile_laz: %s\n", e.what());
        return 1;
    }
    return 0;
}
