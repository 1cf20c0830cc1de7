#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
    std::size_t decode(std::span<point_xyz> out);
    // One past the chunk's last byte, once all its points were given.
    std::uint64_t end_offset() const { return end_offset_; }

  private:
    const byte_source& file_;
    const laszip_info& info_;
    const coordinate_transform& transform_;
    pointwise_chunk_decoder pointwise_;
    layered_chunk_decoder layered_;
    std::vector<std::byte> bytes_;
    std::vector<point_xyz> points_;
    std::size_t next_point_ = 0;
    std::uint64_t end_offset_ = 0;
};

} // namespace cloudthin::laz
