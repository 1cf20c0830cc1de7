#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cloudthin::testing {

// How the chunks of a built file are compressed.
enum class laz_layout {
    pointwise, // point format 0, POINT10 version 2
    layered,   // point format 6, POINT14, one point per chunk: its layers are all empty
};

struct built_laz {
    std::vector<std::byte> bytes;
    std::vector<std::size_t> chunk_starts; // where each chunk begins, in file order
    std::size_t table_at = 0;              // where the chunk table begins
};

// A LAS 1.4 file of `points` distinct points in chunks of `chunk_points` (1 for layered), with
// its chunk table; `variable_chunks` marks the chunk size as variable, so that the table also
// gives each chunk's point count.
built_laz build_laz(laz_layout layout, std::uint32_t chunk_points, std::uint32_t points,
                    bool variable_chunks = false);

} // namespace cloudthin::testing
