/*
 * Serves a byte range of a source in bounded pieces: open sets the range without reading, then
 * piece_at fetches from any position within it through one shared buffer.
 */
#include "input/laz/byte_window.hpp"

#include <algorithm>
#include <cassert>

namespace cloudthin::laz {

byte_window::byte_window(std::size_t piece_size)
    : piece_size_(std::max(piece_size, min_piece_size)) {}

void byte_window::open(const byte_source& source, std::uint64_t start, std::uint64_t limit) {
    assert(start <= limit && limit <= source.size() && "window outside its source");
    source_ = &source;
    start_ = start;
    limit_ = limit;
}

std::span<const std::byte> byte_window::piece_at(std::uint64_t position) {
    assert(start_ <= position && position <= limit_ && "piece outside the window");
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece_size_, limit_ - position));
    // At the limit the source is not asked for an empty view.
    if (length == 0)
        return {};
    return source_->view(position, length, buffer_);
}

} // namespace cloudthin::laz
