/*
 * Hands out chunk extents one per call to next(), keeping a cursor between calls. A table plan
 * replays its stored entries, while the two walking plans derive each chunk from a byte offset and
 * a row and stop when the rows reach the total point count. A layered walk moves the offset on by
 * the size it reads from each chunk's header. A sequential plan takes the offset from the caller,
 * so each chunk must be fully decoded before the next is requested.
 */
#include "input/laz/chunk_plan.hpp"

#include "input/laz/chunk_damage.hpp"
#include "input/laz/layered_chunk.hpp"

#include <algorithm>
#include <string>

namespace cloudthin::laz {

chunk_plan chunk_plan::from_table(std::vector<chunk_entry> chunks) {
    chunk_plan plan(kind::table);
    plan.table_ = std::move(chunks);
    return plan;
}

chunk_plan chunk_plan::layered_walk(std::uint64_t first_chunk, std::uint32_t chunk_size,
                                    std::uint64_t point_count) {
    return walk(kind::layered_walk, first_chunk, chunk_size, point_count);
}

chunk_plan chunk_plan::in_sequence(std::uint64_t first_chunk, std::uint64_t chunk_size,
                                   std::uint64_t point_count) {
    return walk(kind::in_sequence, first_chunk, chunk_size, point_count);
}

chunk_plan chunk_plan::walk(kind k, std::uint64_t first_chunk, std::uint64_t chunk_size,
                            std::uint64_t point_count) {
    chunk_plan plan(k);
    plan.offset_ = first_chunk;
    plan.chunk_size_ = chunk_size;
    plan.point_count_ = point_count;
    return plan;
}

std::optional<std::size_t> chunk_plan::chunk_count() const {
    if (kind_ == kind::table)
        return table_.size();
    if (chunk_size_ == 0)
        return std::nullopt;
    // Rounds up without adding first, which could wrap: 120 points in chunks of 50 give 2 + 1 = 3.
    return static_cast<std::size_t>(point_count_ / chunk_size_ +
                                    (point_count_ % chunk_size_ != 0 ? 1 : 0));
}

namespace {

// An offset equal to the file size passes and leaves zero bytes; anything larger would make
// file.size() - offset_ wrap.
void check_within(const byte_source& file, std::uint64_t offset) {
    if (offset > file.size())
        throw chunk_damage(chunk_damage::cause::bytes_ended,
                           "起点 " + std::to_string(offset) + " 超出文件末尾");
}

} // namespace

std::optional<chunk_entry> chunk_plan::next(const byte_source& file,
                                            std::span<const laz_item> items,
                                            std::uint64_t previous_end) {
    switch (kind_) {
    case kind::table:
        if (next_index_ == table_.size())
            return std::nullopt;
        return table_[next_index_++];
    case kind::in_sequence: {
        if (row_ == point_count_)
            return std::nullopt;
        // The first chunk starts where the factory put offset_, so previous_end is ignored then.
        if (row_ != 0)
            offset_ = previous_end;
        check_within(file, offset_);
        const std::uint64_t points = std::min(chunk_size_, point_count_ - row_);
        const chunk_entry chunk{offset_, file.size() - offset_, row_, points};
        row_ += points;
        return chunk;
    }
    case kind::layered_walk: {
        if (row_ == point_count_)
            return std::nullopt;
        check_within(file, offset_);
        const layered_chunk_layout layout =
            read_layered_chunk_layout(file, offset_, file.size(), items);
        std::uint64_t points = layout.point_count;
        // A fixed size overrides the header's own count, and the last chunk takes the remainder.
        if (chunk_size_ != 0)
            points = std::min(chunk_size_, point_count_ - row_);
        // Only a chunk's own count can fail here. The throw comes before the cursor moves, so
        // failed_offset() and failed_first_row() still name this chunk.
        if (points > point_count_ - row_)
            throw chunk_damage(chunk_damage::cause::bad_bytes,
                               "块内点数 " + std::to_string(points) + " 超出文件声明的总数");
        const chunk_entry chunk{offset_, layout.size, row_, points};
        offset_ += layout.size;
        row_ += points;
        ++next_index_;
        return chunk;
    }
    }
    return std::nullopt;
}

} // namespace cloudthin::laz
