/*
 * Turns the payload of a LASzip record into a laszip_info, throwing an error for whatever it does
 * not accept. The fixed fields are checked first, then the item count against the payload length,
 * which keeps the item reads inside the payload. Each item is then checked alone and for its
 * position, and finally the list as a whole is compared with the LAS header. Uncompressed data
 * returns before the item checks, with an empty list.
 */
#include "input/laz/laszip_vlr.hpp"

#include "common/byte_reader.hpp"
#include "common/error.hpp"

#include <string>

namespace cloudthin::laz {
namespace {

std::string describe(const laz_item& item) {
    return "类型 " + std::to_string(static_cast<unsigned>(item.type)) + ", 长度 " +
           std::to_string(item.size) + ", 版本 " + std::to_string(item.version);
}

[[noreturn]] void reject(const laz_item& item, const char* why) {
    throw error(std::string("LAZ 压缩项无效 (") + describe(item) + "): " + why);
}

// Version 2 is valid in both layouts, so a version alone does not tell which one an item belongs
// to.
bool is_pointwise_version(const laz_item& item) { return item.version == 1 || item.version == 2; }
bool is_layered_version(const laz_item& item) { return item.version >= 2 && item.version <= 4; }

// laz-format §2.4, §2.5: fixed sizes and the versions that exist for each item.
void check_item(const laz_item& item, bool layered) {
    // The type is cast from an arbitrary 16-bit value, so an unknown one matches no case and
    // reaches the reject after the switch.
    switch (item.type) {
    case item_type::point10:
        if (item.size != 20)
            reject(item, "长度应为 20");
        if (!is_pointwise_version(item))
            reject(item, "不支持的版本");
        return;
    case item_type::gpstime11:
    case item_type::rgb12:
        if (item.size != (item.type == item_type::gpstime11 ? 8 : 6))
            reject(item, "长度不符");
        if (!is_pointwise_version(item))
            reject(item, "不支持的版本");
        return;
    case item_type::wavepacket13:
        if (item.size != 29)
            reject(item, "长度应为 29");
        if (!(layered ? is_layered_version(item) : is_pointwise_version(item)))
            reject(item, "不支持的版本");
        return;
    // The size of this item varies from file to file, so only zero is refused. Like wavepacket13,
    // it is accepted in both layouts, with the version range depending on which.
    case item_type::byte:
        if (item.size == 0)
            reject(item, "长度为 0");
        if (!(layered ? is_layered_version(item) : is_pointwise_version(item)))
            reject(item, "不支持的版本");
        return;
    case item_type::point14:
    case item_type::rgb14:
    case item_type::rgbnir14:
    case item_type::wavepacket14:
    case item_type::byte14: {
        // byte14 has no fixed size and is compared with itself, which leaves only the zero test to
        // act on it.
        const std::uint16_t size = item.type == item_type::point14        ? 30
                                   : item.type == item_type::rgb14        ? 6
                                   : item.type == item_type::rgbnir14     ? 8
                                   : item.type == item_type::wavepacket14 ? 29
                                                                          : item.size;
        if (item.size != size || item.size == 0)
            reject(item, "长度不符");
        if (!layered)
            reject(item, "只能用于分层压缩");
        if (!is_layered_version(item))
            reject(item, "不支持的版本");
        return;
    }
    }
    reject(item, "未知的压缩项类型");
}

} // namespace

laszip_info read_laszip_vlr(std::span<const std::byte> payload, const las_header& header) {
    if (payload.size() < 34)
        throw error("LASzip 描述记录过短: " + std::to_string(payload.size()) + " 字节");
    const byte_reader in(payload, "LASzip 描述记录");

    laszip_info info;
    const auto compressor_value = in.read<std::uint16_t>(0);
    // Must come before the cast, so that the enum holds only values 0 to 3.
    if (compressor_value > 3)
        throw error("不支持的 LAZ 压缩方式 " + std::to_string(compressor_value));
    info.compressor = static_cast<laz::compressor>(compressor_value);
    const auto coder = in.read<std::uint16_t>(2);
    if (coder != 0)
        throw error("不支持的 LAZ 编码器 " + std::to_string(coder));
    info.chunk_size = in.read<std::uint32_t>(12);
    if (info.chunk_size == 0) // laz-format §2.9: zero means variable as well
        info.chunk_size = variable_chunk_size;

    const auto item_count = in.read<std::uint16_t>(32);
    // The length must match exactly: 34 fixed bytes plus 6 per item, so three items need 52.
    // Widening to size_t happens before the multiplication.
    if (item_count == 0 || payload.size() != 34 + 6 * std::size_t{item_count})
        throw error("LASzip 描述记录的压缩项数量 " + std::to_string(item_count) + " 与记录长度 " +
                    std::to_string(payload.size()) + " 不符");
    // The chunk size is already filled in here, but the items are neither checked nor stored.
    if (info.compressor == compressor::none)
        return info;

    const bool layered = info.compressor == compressor::layered;
    std::size_t record_length = 0;
    for (std::size_t i = 0; i < item_count; ++i) {
        const laz_item item{static_cast<item_type>(in.read<std::uint16_t>(34 + 6 * i)),
                            in.read<std::uint16_t>(36 + 6 * i), in.read<std::uint16_t>(38 + 6 * i)};
        check_item(item, layered);
        const item_type first = layered ? item_type::point14 : item_type::point10;
        // One comparison enforces two rules: the first item must be the point item, and no later
        // item may be another one.
        if ((i == 0) != (item.type == first))
            reject(item,
                   layered ? "分层压缩的第一项必须是 POINT14" : "逐点压缩的第一项必须是 POINT10");
        record_length += item.size;
        info.items.push_back(item);
    }
    // The items must cover the whole record: sizes 20, 8 and 6 need a record length of 34. A
    // mismatch would put fields at the wrong offsets.
    if (record_length != header.record_length)
        throw error("LAZ 压缩项总长度 " + std::to_string(record_length) + " 与点记录长度 " +
                    std::to_string(header.record_length) + " 不符");
    // Point formats 6 and up go with layered compression and lower ones with pointwise; either mix
    // is refused.
    if ((header.point_format >= 6) != layered)
        throw error("LAZ 压缩项与点记录格式 " + std::to_string(header.point_format) + " 不符");
    return info;
}

} // namespace cloudthin::laz
