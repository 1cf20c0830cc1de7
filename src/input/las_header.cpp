/*
 * Reads the fixed fields at the start of a LAS file into a las_header and refuses a file whose
 * fields contradict each other or the file's size. The checks run in dependency order: signature
 * and length first, then version, which sets the smallest header size, then the offsets and record
 * layout judged against it. Any failed check throws, so a returned header has passed them all.
 */
#include "input/las_header.hpp"

#include "common/byte_reader.hpp"
#include "common/error.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace cloudthin {
namespace {

constexpr std::size_t legacy_header_size = 227;

// Later minor versions have longer headers; the result is a lower bound, and a longer header is
// accepted.
std::size_t minimum_header_size(std::uint8_t version_minor) {
    if (version_minor >= 4)
        return 375;
    if (version_minor == 3)
        return 235;
    return legacy_header_size;
}

// laz-format §1.4: a non-zero legacy count wins, the 64-bit field fills in where it is zero.
std::uint64_t choose_point_count(const byte_reader& in, std::uint8_t version_minor,
                                 std::uint16_t header_size) {
    const std::uint64_t legacy = in.read<std::uint32_t>(107);
    // The 64-bit count occupies bytes 247 to 254, so a header shorter than 255 bytes does not
    // contain it.
    if (version_minor < 4 || header_size < 255)
        return legacy;
    const auto count64 = in.read<std::uint64_t>(247);
    return legacy != 0 ? legacy : count64;
}

} // namespace

// Indexed by point format 0 to 10; 0 marks an unknown format, which read_las_header turns into an
// error.
std::size_t minimum_record_length(std::uint8_t point_format) {
    static constexpr std::array<std::size_t, 11> lengths{20, 28, 26, 34, 57, 63,
                                                         30, 36, 38, 59, 67};
    return point_format < lengths.size() ? lengths[point_format] : 0;
}

las_header read_las_header(const byte_source& file) {
    if (file.size() == 0)
        throw error("文件为空 (0 字节), 不是 LAS/LAZ 文件");
    // Every field read here lies in the first 255 bytes; a longer header is skipped over.
    std::vector<std::byte> buffer;
    const auto head =
        file.view(0, static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 255)), buffer);
    // The length test must come first, or memcmp could read past the end of a tiny file.
    if (head.size() < 4 || std::memcmp(head.data(), "LASF", 4) != 0)
        throw error("不是 LAS/LAZ 文件: 文件签名不是 LASF");
    if (head.size() < legacy_header_size)
        throw error("LAS 文件头不完整: 文件只有 " + std::to_string(head.size()) + " 字节");
    const byte_reader in(head, "LAS 文件头");

    las_header header;
    header.version_major = in.read<std::uint8_t>(24);
    header.version_minor = in.read<std::uint8_t>(25);
    if (header.version_major != 1 || header.version_minor > 5)
        throw error("不支持的 LAS 版本 " + std::to_string(header.version_major) + "." +
                    std::to_string(header.version_minor));

    header.header_size = in.read<std::uint16_t>(94);
    const std::size_t min_header = minimum_header_size(header.version_minor);
    if (header.header_size < min_header)
        throw error("LAS 文件头长度 " + std::to_string(header.header_size) + " 小于 LAS 1." +
                    std::to_string(header.version_minor) + " 要求的 " + std::to_string(min_header) +
                    " 字节");
    if (header.header_size > file.size())
        throw error("LAS 文件头长度 " + std::to_string(header.header_size) + " 超出文件大小");

    header.offset_to_point_data = in.read<std::uint32_t>(96);
    // The points may not start inside the header, but an offset equal to the file size passes, as
    // in a file that ends without any point data.
    if (header.offset_to_point_data < header.header_size ||
        header.offset_to_point_data > file.size())
        throw error("点数据偏移 " + std::to_string(header.offset_to_point_data) + " 无效 (文件头 " +
                    std::to_string(header.header_size) + " 字节, 文件 " +
                    std::to_string(file.size()) + " 字节)");

    header.vlr_count = in.read<std::uint32_t>(100);
    const auto format_byte = in.read<std::uint8_t>(104);
    // The low six bits hold the format and the top two the compression mark: a byte of 131 gives
    // format 3 with compression flagged.
    header.point_format = format_byte & 0x3F;
    header.compression_flagged = (format_byte & 0xC0) != 0;
    const std::size_t min_record = minimum_record_length(header.point_format);
    if (min_record == 0)
        throw error("不支持的点记录格式 " + std::to_string(header.point_format));
    header.record_length = in.read<std::uint16_t>(105);
    // Only shorter records are refused; a longer one passes, and record_length keeps the full
    // stride from the file.
    if (header.record_length < min_record)
        throw error("点记录长度 " + std::to_string(header.record_length) + " 小于格式 " +
                    std::to_string(header.point_format) + " 要求的 " + std::to_string(min_record) +
                    " 字节");

    // By now the header size has been checked against the version and the file, so for minor
    // version 4 and up all 255 bytes are present in head.
    header.point_count = choose_point_count(in, header.version_minor, header.header_size);

    // Three scales are followed by three offsets, 8 bytes each: axis 2 reads its scale at 147 and
    // its offset at 171.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        header.transform.scale[axis] = in.read<double>(131 + 8 * axis);
        header.transform.offset[axis] = in.read<double>(155 + 8 * axis);
    }
    return header;
}

} // namespace cloudthin
