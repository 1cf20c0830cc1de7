#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cloudthin::tools {

// One entry of a LAZ chunk table: the chunk's point count and its size in bytes.
struct chunk_record {
    std::uint32_t points;
    std::uint32_t bytes;
};

// The chunk table as the reader decodes it (laz-format §3.4): version 0, the chunk count, then
// the entries arithmetic-coded as deltas from the previous entry, with the point counts only
// for variable-size chunks.
std::vector<std::byte> encode_chunk_table(std::span<const chunk_record> chunks,
                                          bool variable_chunks);

} // namespace cloudthin::tools
