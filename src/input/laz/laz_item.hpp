#pragma once

#include <cstdint>

namespace cloudthin::laz {

// laz-format §2.4
enum class item_type : std::uint16_t {
    byte = 0,
    point10 = 6,
    gpstime11 = 7,
    rgb12 = 8,
    wavepacket13 = 9,
    point14 = 10,
    rgb14 = 11,
    rgbnir14 = 12,
    wavepacket14 = 13,
    byte14 = 14,
};

// One entry of the LASzip VLR's item list: the record is the items' bytes in list order.
struct laz_item {
    item_type type;
    std::uint16_t size;
    std::uint16_t version;
};

} // namespace cloudthin::laz
