// The fuzz_chunk input: a LASzip item description, a point count and the bytes of one chunk,
//   u16 n | LASzip VLR payload (n bytes) | u32 point count | chunk bytes
// so that mutations reach the chunk decoders directly instead of through a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace cloudthin::fuzz {

struct chunk_input {
    std::span<const std::byte> laszip_payload;
    std::uint32_t point_count;
    std::span<const std::byte> chunk;
};

inline std::optional<chunk_input> split_chunk_input(std::span<const std::byte> data) {
    std::uint16_t payload_size = 0;
    if (data.size() < sizeof payload_size)
        return std::nullopt;
    std::memcpy(&payload_size, data.data(), sizeof payload_size);
    const std::size_t count_at = sizeof payload_size + payload_size;
    std::uint32_t point_count = 0;
    if (data.size() < count_at + sizeof point_count)
        return std::nullopt;
    std::memcpy(&point_count, data.data() + count_at, sizeof point_count);
    return chunk_input{data.subspan(sizeof payload_size, payload_size), point_count,
                       data.subspan(count_at + sizeof point_count)};
}

} // namespace cloudthin::fuzz
