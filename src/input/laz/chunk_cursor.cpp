#include "input/laz/chunk_cursor.hpp"

#include <algorithm>

namespace cloudthin::laz {

void chunk_cursor::begin(const chunk_entry& chunk) {
    next_point_ = 0;
    points_.resize(static_cast<std::size_t>(chunk.point_count));
    end_offset_ = chunk.offset + chunk.size;
    if (chunk.point_count == 0)
        return;
    const auto bytes = file_.view(chunk.offset, static_cast<std::size_t>(chunk.size), bytes_);
    if (info_.compressor == compressor::layered) {
        layered_.decode(bytes, info_.items, points_.size(), transform_, points_.data());
        return;
    }
    end_offset_ = chunk.offset +
                  pointwise_.decode(bytes, info_.items, points_.size(), transform_, points_.data());
}

std::size_t chunk_cursor::decode(std::span<point_xyz> out) {
    const std::size_t count = std::min(out.size(), points_.size() - next_point_);
    std::copy_n(points_.begin() + static_cast<std::ptrdiff_t>(next_point_), count, out.begin());
    next_point_ += count;
    return count;
}

} // namespace cloudthin::laz
