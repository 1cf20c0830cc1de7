/*
 * Turns raw point records into scaled coordinates, stepping by record_length so that whatever
 * follows the first twelve bytes is skipped; out must have room for count points.
 */
#include "input/las_records.hpp"

#include "common/byte_reader.hpp"

#include <cstdint>

namespace cloudthin {

void convert_las_records(const std::byte* records, std::size_t count, std::size_t record_length,
                         const coordinate_transform& transform, point_xyz* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::byte* record = records + i * record_length;
        out[i] = transform.apply(load_le<std::int32_t>(record), load_le<std::int32_t>(record + 4),
                                 load_le<std::int32_t>(record + 8));
    }
}

} // namespace cloudthin
