#pragma once

#include "common/coordinate_transform.hpp"
#include "input/byte_source.hpp"

#include <cstddef>
#include <cstdint>

namespace cloudthin {

// What the reader needs from the public header block, already checked against the file size.
struct las_header {
    std::uint8_t version_major = 1;
    std::uint8_t version_minor = 0;
    std::uint16_t header_size = 0;
    std::uint32_t offset_to_point_data = 0;
    std::uint32_t vlr_count = 0;
    std::uint8_t point_format = 0;    // low six bits of the format byte
    bool compression_flagged = false; // bit 6 or 7 of the format byte
    std::uint16_t record_length = 0;
    std::uint64_t point_count = 0;
    coordinate_transform transform;
};

// Minimum record length of a point data record format, 0 for an unknown format.
std::size_t minimum_record_length(std::uint8_t point_format);

// Parses and validates the header at the start of `file`. Throws error for anything that is not
// a LAS header this reader accepts (an empty or short file says how many bytes it has).
las_header read_las_header(const byte_source& file);

} // namespace cloudthin
