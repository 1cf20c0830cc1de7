#include "input/las_vlr.hpp"

#include <cstdint>
#include <cstring>

#include "common/byte_reader.hpp"

namespace cloudthin {
namespace {

constexpr std::size_t vlr_header_size = 54;
constexpr std::uint16_t laszip_record_id = 22204;

bool is_laszip_user_id(const std::byte* user_id) {
    return std::memcmp(user_id, "laszip encoded", 14) == 0 && user_id[14] == std::byte{0};
}

} // namespace

std::optional<std::span<const std::byte>> find_laszip_vlr(std::span<const std::byte> file,
                                                          const las_header& header) {
    std::optional<std::span<const std::byte>> found;
    const std::size_t end = header.offset_to_point_data;
    std::size_t at = header.header_size;
    for (std::uint32_t i = 0; i < header.vlr_count; ++i) {
        if (end - at < vlr_header_size)
            break;
        const std::byte* vlr = file.data() + at;
        const auto record_id = load_le<std::uint16_t>(vlr + 18);
        const std::size_t payload_size = load_le<std::uint16_t>(vlr + 20);
        if (end - at - vlr_header_size < payload_size)
            break;
        // With several LASzip VLRs (never seen in practice) the last one describes the data.
        if (record_id == laszip_record_id && is_laszip_user_id(vlr + 2))
            found = file.subspan(at + vlr_header_size, payload_size);
        at += vlr_header_size + payload_size;
    }
    return found;
}

} // namespace cloudthin
