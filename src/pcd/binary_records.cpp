#include "pcd/binary_records.hpp"

#include <bit>
#include <cstring>

namespace cloudthin {

static_assert(std::endian::native == std::endian::little,
              "binary records are stored in host byte order, which must be little-endian");

char* pack_binary_records(std::span<const point_xyz> points, char* out) {
    for (const point_xyz& p : points) {
        const float record[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                                 static_cast<float>(p.z)};
        std::memcpy(out, record, binary_record_size);
        out += binary_record_size;
    }
    return out;
}

} // namespace cloudthin
