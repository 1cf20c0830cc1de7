#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/point_array.hpp"
#include "input/byte_source.hpp"
#include "input/coordinate_transform.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laszip_vlr.hpp"
#include "input/laz/layered_chunk.hpp"
#include "input/laz/pointwise_chunk.hpp"

namespace cloudthin::laz {

// One worker's view of the chunks it decodes, a block of points at a time, whatever the
// compressor. Keeps its decoders' storage from one chunk to the next.
class chunk_cursor {
  public:
    chunk_cursor(const byte_source& file, const laszip_info& info,
                 const coordinate_transform& transform)
        : file_(file), info_(info), transform_(transform) {}

    // Starts on `chunk`. Throws error when its start is damaged.
    void begin(const chunk_entry& chunk);
    // The chunk's next min(out.size(), remaining) points; 0 once all were given. Throws error
    // when the chunk is damaged.
    std::size_t decode(std::span<point_xyz> out) {
        return is_layered() ? layered_.decode(out) : pointwise_.decode(out);
    }
    // One past the chunk's last byte, once all its points were given.
    std::uint64_t end_offset() const {
        return is_layered() ? layered_end_ : pointwise_.end_offset();
    }

  private:
    const byte_source& file_;
    const laszip_info& info_;
    const coordinate_transform& transform_;
    pointwise_chunk_decoder pointwise_;
    layered_chunk_decoder layered_;
    std::uint64_t layered_end_ = 0;

    bool is_layered() const { return info_.compressor == compressor::layered; }
};

} // namespace cloudthin::laz
