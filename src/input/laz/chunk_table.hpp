#pragma once

#include "input/byte_source.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cloudthin::laz {

// One chunk of compressed points: where its bytes lie in the file and which rows it yields.
struct chunk_entry {
    std::uint64_t offset;    // absolute file offset of the chunk's first byte
    std::uint64_t size;      // bytes the chunk may occupy
    std::uint64_t first_row; // index of its first point in the cloud
    std::uint64_t point_count;
};

// The chunk table of a chunked LAZ file whose point area starts at `point_data_offset`, with the
// chunk-table pointer resolved as laz-format §3.2 describes. Returns nothing when the table is
// missing, unreadable or inconsistent with the file, so the caller can fall back to reading the
// chunks in sequence. Point counts come from the table for variable chunks and from
// `chunk_size` otherwise; `point_count` is the header's total.
std::optional<std::vector<chunk_entry>>
read_chunk_table(const byte_source& file, std::uint64_t point_data_offset, std::uint32_t chunk_size,
                 bool variable_chunks, std::uint64_t point_count);

// Whether the file ends before the chunk table read_chunk_table looks for does: before the
// table's pointer, at or before the offset the pointer gives, or inside the table's entries (a
// file cut short). A pointer of -1 tells nothing here: its real value was in the last bytes.
bool chunk_table_cut_off(const byte_source& file, std::uint64_t point_data_offset,
                         std::uint32_t chunk_size, bool variable_chunks, std::uint64_t point_count);

} // namespace cloudthin::laz
