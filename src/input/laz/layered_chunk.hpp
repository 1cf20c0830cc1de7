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

// The fixed part of a layered chunk (laz-format §3.3.2, §7.1).
struct layered_chunk_layout {
    std::uint32_t point_count; // the chunk's own u32: all its points, the raw first one included
    std::size_t size;          // record + 4 + 4 × layers + Σ layer sizes
};

// Reads the raw record, the point count and every item's layer sizes of the chunk at `offset` in
// `source`. Throws chunk_damage when the chunk, layers included, does not fit before `limit`.
layered_chunk_layout read_layered_chunk_layout(const byte_source& source, std::uint64_t offset,
                                               std::uint64_t limit,
                                               std::span<const laz_item> items);

// Decodes one layered chunk (compressor 3, point formats 6-10) a piece at a time, reading only
// the POINT14 XY and Z layers, each through a window of `piece_size` bytes; every other layer is
// skipped unread. It keeps its model storage and buffers from one chunk to the next; one object
// per thread.
class layered_chunk_decoder final : public chunk_decoder {
  public:
    explicit layered_chunk_decoder(std::size_t piece_size = byte_window::default_piece_size);
    ~layered_chunk_decoder() override;
    layered_chunk_decoder(const layered_chunk_decoder&) = delete;
    layered_chunk_decoder& operator=(const layered_chunk_decoder&) = delete;

    // Throws error when an item has no layers in this compressor, chunk_damage when the chunk's
    // fixed part and layers do not fit.
    void begin(const byte_source& source, std::uint64_t offset, std::uint64_t limit,
               std::span<const laz_item> items, std::uint64_t point_count,
               const coordinate_transform& transform) override;

    // Throws chunk_damage when the chunk is corrupt (e.g. a layer runs out).
    std::size_t decode(std::span<point_xyz> out) override;

    // The chunk's fixed part and all its layers, read or not.
    std::uint64_t end_offset() const override;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace cloudthin::laz
