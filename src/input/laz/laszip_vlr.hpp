#pragma once

#include "input/las_header.hpp"
#include "input/laz/laz_item.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cloudthin::laz {

enum class compressor : std::uint16_t {
    none = 0,
    pointwise = 1,
    pointwise_chunked = 2,
    layered = 3
};

inline constexpr std::uint32_t variable_chunk_size = 0xFFFFFFFFu;

// The compression parameters of a LAZ file.
struct laszip_info {
    laz::compressor compressor = compressor::none;
    std::uint32_t chunk_size = 0; // points per chunk, or variable_chunk_size
    std::vector<laz_item> items;

    bool has_variable_chunks() const { return chunk_size == variable_chunk_size; }
};

// Parses the LASzip VLR payload and checks that its item list describes the header's records.
// Throws error for unknown compressors, coders, items or versions and inconsistent lists.
laszip_info read_laszip_vlr(std::span<const std::byte> payload, const las_header& header);

} // namespace cloudthin::laz
