#include "input/las_vlr.hpp"

#include "common/byte_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cloudthin {
namespace {

constexpr std::size_t vlr_header_size = 54;
constexpr std::uint16_t laszip_record_id = 22204;
// The VLR area is read a window at a time: a count of tiny VLRs must not mean one read each.
constexpr std::size_t window_bytes = 1 << 16;

bool is_laszip_user_id(std::span<const std::byte> user_id) {
    return std::memcmp(user_id.data(), "laszip encoded", 14) == 0 && user_id[14] == std::byte{0};
}

// The bytes [at, at + length) of the VLR area, which ends at `end`; the caller has checked that
// they lie before it.
class vlr_area {
  public:
    vlr_area(const byte_source& file, std::uint64_t end) : file_(file), end_(end) {}

    byte_reader at(std::uint64_t offset, std::size_t length) {
        if (offset < start_ || offset + length > start_ + window_.size()) {
            start_ = offset;
            const auto wanted = std::max<std::uint64_t>(length, window_bytes);
            window_ = file_.view(offset, static_cast<std::size_t>(std::min(wanted, end_ - offset)),
                                 buffer_);
        }
        return byte_reader(window_.subspan(static_cast<std::size_t>(offset - start_), length),
                           "VLR");
    }

  private:
    const byte_source& file_;
    std::uint64_t end_;
    std::uint64_t start_ = 0;
    std::span<const std::byte> window_;
    std::vector<std::byte> buffer_;
};

} // namespace

std::optional<std::vector<std::byte>> find_laszip_vlr(const byte_source& file,
                                                      const las_header& header) {
    std::optional<std::vector<std::byte>> found;
    const std::uint64_t end = header.offset_to_point_data;
    std::uint64_t at = header.header_size;
    vlr_area area(file, end);
    for (std::uint32_t i = 0; i < header.vlr_count; ++i) {
        if (end - at < vlr_header_size)
            break;
        const byte_reader vlr = area.at(at, vlr_header_size);
        const auto record_id = vlr.read<std::uint16_t>(18);
        const std::size_t payload_size = vlr.read<std::uint16_t>(20);
        if (end - at - vlr_header_size < payload_size)
            break;
        // With several LASzip VLRs (never seen in practice) the last one describes the data.
        if (record_id == laszip_record_id && is_laszip_user_id(vlr.bytes().subspan(2, 16))) {
            const auto payload = area.at(at + vlr_header_size, payload_size).bytes();
            found.emplace(payload.begin(), payload.end());
        }
        at += vlr_header_size + payload_size;
    }
    return found;
}

} // namespace cloudthin
