#pragma once

#include "common/coordinate_transform.hpp"
#include "common/point_array.hpp"
#include "input/byte_source.hpp"
#include "input/laz/byte_window.hpp"
#include "input/laz/chunk_decoder.hpp"
#include "input/laz/laz_item.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cloudthin::laz {

// Decodes one pointwise chunk (compressors 1 and 2, point formats 0-5) a piece at a time,
// reading its bytes through a window of `piece_size` bytes. It keeps its model storage and its
// buffer from one chunk to the next; one object per thread.
class pointwise_chunk_decoder final : public chunk_decoder {
  public:
    explicit pointwise_chunk_decoder(std::size_t piece_size = byte_window::default_piece_size);
    ~pointwise_chunk_decoder() override;
    pointwise_chunk_decoder(const pointwise_chunk_decoder&) = delete;
    pointwise_chunk_decoder& operator=(const pointwise_chunk_decoder&) = delete;

    // Starts the chunk whose first byte (the raw first record) is at `offset`. Throws error when
    // an item repeats, chunk_damage when the first record does not fit.
    void begin(const byte_source& source, std::uint64_t offset, std::uint64_t limit,
               std::span<const laz_item> items, std::uint64_t point_count,
               const coordinate_transform& transform) override;

    // Throws chunk_damage when the chunk is corrupt (e.g. its stream runs out).
    std::size_t decode(std::span<point_xyz> out) override;

    // The raw record and the bytes the arithmetic decoder consumed.
    std::uint64_t end_offset() const override;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace cloudthin::laz
