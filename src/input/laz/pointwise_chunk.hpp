#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/point_array.hpp"
#include "input/byte_source.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/byte_window.hpp"
#include "input/laz/laz_item.hpp"

namespace cloudthin::laz {

// Decodes one pointwise chunk (compressors 1 and 2, point formats 0-5) a piece at a time,
// reading its bytes through a window of `piece_size` bytes. It keeps its model storage and its
// buffer from one chunk to the next; one object per thread.
class pointwise_chunk_decoder {
  public:
    explicit pointwise_chunk_decoder(std::size_t piece_size = byte_window::default_piece_size);
    ~pointwise_chunk_decoder();
    pointwise_chunk_decoder(const pointwise_chunk_decoder&) = delete;
    pointwise_chunk_decoder& operator=(const pointwise_chunk_decoder&) = delete;

    // Starts the chunk of `point_count` points whose first byte (the raw first record) is at
    // `offset` in `source`, using bytes up to `limit` (exclusive, within the source) and none
    // beyond. Throws error when the item list is unsupported, chunk_damage when the first record
    // does not fit.
    void begin(const byte_source& source, std::uint64_t offset, std::uint64_t limit,
               std::span<const laz_item> items, std::uint64_t point_count,
               const coordinate_transform& transform);

    // Decodes the next min(out.size(), points left) points into out; returns how many (0 once
    // the chunk is done). Throws chunk_damage when the chunk is corrupt (e.g. its stream runs out).
    std::size_t decode(std::span<point_xyz> out);

    // Once every point is decoded: the offset one past the chunk's last byte (raw record and the
    // bytes the arithmetic decoder consumed), where the next chunk of a sequence starts.
    std::uint64_t end_offset() const;

  private:
    struct item_decoders;
    std::unique_ptr<item_decoders> decoders_;
};

} // namespace cloudthin::laz
