/*
 * Builds a chunk table as an eight-byte plain header followed by one arithmetic-coded stream. Each
 * entry is predicted from the one before, starting from zero, and a single encoder and compressor
 * serve all entries, so their order matters.
 */
#include "laz_encoding/laz_chunk_table_writer.hpp"

#include "laz_encoding/arithmetic_encoder.hpp"

#include <cstring>

namespace cloudthin::tools {

std::vector<std::byte> encode_chunk_table(std::span<const chunk_record> chunks,
                                          bool variable_chunks) {
    std::vector<std::byte> table(8);
    const std::uint32_t version = 0;
    const auto count = static_cast<std::uint32_t>(chunks.size());
    std::memcpy(table.data(), &version, 4);
    std::memcpy(table.data() + 4, &count, 4);
    // An empty table is the header alone, with no coded stream after it.
    if (chunks.empty())
        return table;

    testing::test_encoder encoder;
    // Context 0 models point counts and context 1 byte sizes, so their statistics stay apart.
    testing::test_integer_compressor counts(32, 2);
    std::uint32_t last_points = 0;
    std::uint32_t last_bytes = 0;
    for (const chunk_record& chunk : chunks) {
        if (variable_chunks) {
            counts.compress(encoder, static_cast<std::int32_t>(last_points),
                            static_cast<std::int32_t>(chunk.points), 0);
            last_points = chunk.points;
        }
        counts.compress(encoder, static_cast<std::int32_t>(last_bytes),
                        static_cast<std::int32_t>(chunk.bytes), 1);
        last_bytes = chunk.bytes;
    }
    const std::vector<std::byte> stream = encoder.finish();
    table.insert(table.end(), stream.begin(), stream.end());
    return table;
}

} // namespace cloudthin::tools
