// Any item list and chunk bytes either decode or fail with cloudthin::error (see chunk_input.hpp).
#include "chunk_input.hpp"
#include "common/error.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/layered_chunk.hpp"
#include "input/laz/pointwise_chunk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Larger counts only repeat the per-point path; the cap keeps each run fast.
constexpr std::uint32_t max_points = 4096;

// A header that the item list describes, so that the LASzip checks pass or fail on the list.
cloudthin::las_header header_for(std::span<const std::byte> payload) {
    cloudthin::las_header header;
    std::size_t record_length = 0;
    for (std::size_t at = 34; at + 6 <= payload.size(); at += 6) {
        std::uint16_t size = 0;
        std::memcpy(&size, payload.data() + at + 2, sizeof size);
        record_length += size;
    }
    std::uint16_t compressor = 0;
    if (payload.size() >= 2)
        std::memcpy(&compressor, payload.data(), sizeof compressor);
    header.record_length = static_cast<std::uint16_t>(record_length);
    header.point_format = compressor == 3 ? 6 : 0;
    return header;
}

// Small pieces and calls of a few points: every refill and every resumed call gets mutated
// input. The decoders live on from one input to the next, as they do in a reader's workers.
constexpr std::size_t piece_size = 61;
constexpr std::size_t points_per_call = 300;
cloudthin::laz::pointwise_chunk_decoder pointwise(piece_size);
cloudthin::laz::layered_chunk_decoder layered(piece_size);

template <class decoder>
void decode_in_calls(decoder& chunk, std::span<cloudthin::point_xyz> rows) {
    for (std::size_t done = 0; done < rows.size();) {
        const std::size_t got =
            chunk.decode(rows.subspan(done, std::min(points_per_call, rows.size() - done)));
        if (got == 0)
            __builtin_trap(); // the chunk ended before its points
        done += got;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cloudthin;
    const auto input = fuzz::split_chunk_input({reinterpret_cast<const std::byte*>(data), size});
    if (!input || input->point_count > max_points)
        return 0;
    try {
        const laz::laszip_info info =
            laz::read_laszip_vlr(input->laszip_payload, header_for(input->laszip_payload));
        std::vector<point_xyz> rows(input->point_count);
        const coordinate_transform transform;
        const auto source = memory_source(input->chunk);
        const std::uint64_t limit = input->chunk.size();
        if (info.compressor == laz::compressor::layered) {
            layered.begin(*source, 0, limit, info.items, rows.size(), transform);
            decode_in_calls(layered, rows);
        } else if (info.compressor != laz::compressor::none) {
            pointwise.begin(*source, 0, limit, info.items, rows.size(), transform);
            decode_in_calls(pointwise, rows);
        }
    } catch (const error&) {
    }
    return 0;
}
