#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace cloudthin::laz {

// What a decoder found wrong with a chunk's bytes. The decoders know the bytes but not which
// chunk they belong to, so the chunk stream catches this and throws an error naming the chunk
// (chunk_failure); on its own its text is a complete message.
struct chunk_damage : error {
    enum class cause {
        bytes_ended, // the chunk needs bytes past the end of those it was given
        bad_bytes,   // the bytes are there but do not decode
    };

    chunk_damage(cause c, const std::string& text)
        : error("LAZ 数据块损坏: " + text), why(c), reason(text) {}

    cause why;
    std::string reason; // without the prefix, for chunk_failure to place
};

// Where a failing chunk lies among the others.
struct chunk_place {
    std::uint64_t index;                // counted from 0 in file order
    std::optional<std::uint64_t> count; // chunks in the file, when known
    std::uint64_t first_row;            // its first point, counted from 0
    std::uint64_t offset;               // its first byte in the file
};

// The error the run reports for `damage` to the chunk at `place` of a file of `file_size`
// bytes. `bounded_by_file_end` says that the chunk was given every byte up to the end of the
// file rather than a size the file declares: bytes that ended there mean a file cut short.
error chunk_failure(const chunk_damage& damage, const chunk_place& place, bool bounded_by_file_end,
                    std::uint64_t file_size);

} // namespace cloudthin::laz
