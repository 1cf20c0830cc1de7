/*
 * Routes a chunk to the layered or pointwise decoder by compressor; only a layered chunk's end is
 * kept here, as pointwise_ reports its own.
 */
#include "input/laz/chunk_cursor.hpp"

namespace cloudthin::laz {

void chunk_cursor::begin(const chunk_entry& chunk) {
    const std::uint64_t limit = chunk.offset + chunk.size;
    if (is_layered()) {
        layered_.begin(file_, chunk.offset, limit, info_.items, chunk.point_count, transform_);
        layered_end_ = limit;
        return;
    }
    pointwise_.begin(file_, chunk.offset, limit, info_.items, chunk.point_count, transform_);
}

} // namespace cloudthin::laz
