#include "support/laz_file_builder.hpp"

#include "laz_encoding/arithmetic_encoder.hpp"
#include "laz_encoding/laz_chunk_table_writer.hpp"
#include "laz_encoding/point10_encoder.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

namespace cloudthin::testing {
namespace {

constexpr std::size_t header_size = 375;
constexpr std::size_t laszip_payload_size = 40; // one item

template <class T> void put(std::vector<std::byte>& bytes, std::size_t at, T value) {
    if (bytes.size() < at + sizeof value)
        bytes.resize(at + sizeof value);
    std::memcpy(&bytes[at], &value, sizeof value);
}

void put_text(std::vector<std::byte>& bytes, std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[at + i] = static_cast<std::byte>(text[i]);
}

// Header, LASzip VLR and the chunk-table pointer, which is filled in last.
std::vector<std::byte> prefix(laz_layout layout, std::uint32_t chunk_points, std::uint32_t points,
                              bool variable_chunks) {
    const bool layered = layout == laz_layout::layered;
    const std::uint8_t format = layered ? 6 : 0;
    const std::uint16_t record_length = layered ? 30 : 20;
    std::vector<std::byte> bytes(header_size + 54 + laszip_payload_size + 8);
    put_text(bytes, 0, "LASF");
    put<std::uint8_t>(bytes, 24, 1);
    put<std::uint8_t>(bytes, 25, 4);
    put<std::uint16_t>(bytes, 94, header_size);
    put<std::uint32_t>(bytes, 96, static_cast<std::uint32_t>(bytes.size() - 8));
    put<std::uint32_t>(bytes, 100, 1);
    put<std::uint8_t>(bytes, 104, static_cast<std::uint8_t>(0x80 | format));
    put<std::uint16_t>(bytes, 105, record_length);
    put<std::uint32_t>(bytes, 107, layered ? 0 : points);
    for (std::size_t axis = 0; axis < 3; ++axis)
        put<double>(bytes, 131 + 8 * axis, 0.01);
    put<std::uint64_t>(bytes, 247, points);

    const std::size_t vlr = header_size;
    put_text(bytes, vlr + 2, "laszip encoded");
    put<std::uint16_t>(bytes, vlr + 18, 22204);
    put<std::uint16_t>(bytes, vlr + 20, laszip_payload_size);
    const std::size_t body = vlr + 54;
    put<std::uint16_t>(bytes, body, layered ? 3 : 2);
    put<std::uint32_t>(bytes, body + 12, variable_chunks ? 0xFFFFFFFFu : chunk_points);
    put<std::int64_t>(bytes, body + 16, -1);
    put<std::int64_t>(bytes, body + 24, -1);
    put<std::uint16_t>(bytes, body + 32, 1);
    put<std::uint16_t>(bytes, body + 34, layered ? 10 : 6);
    put<std::uint16_t>(bytes, body + 36, record_length);
    put<std::uint16_t>(bytes, body + 38, layered ? 3 : 2);
    return bytes;
}

// Point i's record: coordinates that differ from point to point, one return of one.
std::vector<std::byte> record(laz_layout layout, std::uint32_t i) {
    const bool layered = layout == laz_layout::layered;
    std::vector<std::byte> bytes(layered ? 30 : 20);
    put<std::int32_t>(bytes, 0, static_cast<std::int32_t>(1000 + 7 * i));
    put<std::int32_t>(bytes, 4, static_cast<std::int32_t>(2000 - 3 * i));
    put<std::int32_t>(bytes, 8, static_cast<std::int32_t>(i % 50));
    put<std::uint8_t>(bytes, 14, layered ? 0x11 : 0x09);
    return bytes;
}

// A chunk of the records [first, first + count): the raw first record, then the coded rest
// (pointwise) or the point count and nine empty POINT14 layers (layered, one point).
std::vector<std::byte> chunk(laz_layout layout, std::uint32_t first, std::uint32_t count) {
    std::vector<std::byte> bytes = record(layout, first);
    if (layout == laz_layout::layered) {
        assert(count == 1 && "layered chunks of more than one point need a layer encoder");
        put<std::uint32_t>(bytes, bytes.size(), count);
        bytes.resize(bytes.size() + 9 * 4);
        return bytes;
    }
    tools::point10_v2_encoder point10;
    point10.init(bytes.data());
    test_encoder encoder;
    for (std::uint32_t i = 1; i < count; ++i)
        point10.encode(encoder, record(layout, first + i).data());
    const std::vector<std::byte> stream = encoder.finish();
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

} // namespace

built_laz build_laz(laz_layout layout, std::uint32_t chunk_points, std::uint32_t points,
                    bool variable_chunks) {
    built_laz file;
    file.bytes = prefix(layout, chunk_points, points, variable_chunks);
    std::vector<tools::chunk_record> records;
    for (std::uint32_t first = 0; first < points; first += chunk_points) {
        const std::uint32_t count = std::min(chunk_points, points - first);
        const std::vector<std::byte> bytes = chunk(layout, first, count);
        file.chunk_starts.push_back(file.bytes.size());
        file.bytes.insert(file.bytes.end(), bytes.begin(), bytes.end());
        records.push_back({count, static_cast<std::uint32_t>(bytes.size())});
    }
    file.table_at = file.bytes.size();
    put<std::int64_t>(file.bytes, file.chunk_starts.front() - 8,
                      static_cast<std::int64_t>(file.table_at));
    const std::vector<std::byte> table = tools::encode_chunk_table(records, variable_chunks);
    file.bytes.insert(file.bytes.end(), table.begin(), table.end());
    return file;
}

} // namespace cloudthin::testing
