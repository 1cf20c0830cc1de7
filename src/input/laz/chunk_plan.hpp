#pragma once

#include "input/byte_source.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/laz_item.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cloudthin::laz {

// Where the chunks of a LAZ file lie, handed out one at a time in file order: from the chunk
// table, by walking layered chunk headers, or (pointwise without a table) each chunk starting
// where the one before it ended, which only its decoder knows.
class chunk_plan {
  public:
    static chunk_plan from_table(std::vector<chunk_entry> chunks);
    // Layered chunks from `first_chunk` on, each found from the header of the one before;
    // `chunk_size` is the fixed count per chunk, or 0 when each chunk's own count holds.
    static chunk_plan layered_walk(std::uint64_t first_chunk, std::uint32_t chunk_size,
                                   std::uint64_t point_count);
    // Pointwise chunks of `chunk_size` points from `first_chunk` on, the last one shorter.
    static chunk_plan in_sequence(std::uint64_t first_chunk, std::uint64_t chunk_size,
                                  std::uint64_t point_count);

    // True when a chunk's place is known only once the chunk before it is decoded.
    bool is_sequential() const { return kind_ == kind::in_sequence; }
    // How many chunks there are, when known up front: from the table, or from the header's
    // point count for chunks of a fixed size.
    std::optional<std::size_t> chunk_count() const;
    // True when each chunk is given every byte up to the end of the file rather than a size the
    // file declares for it.
    bool bounded_by_file_end() const { return kind_ == kind::in_sequence; }

    // The next chunk of `file`, whose records hold `items`, or nothing after the last.
    // `previous_end` is one past the last byte the previous chunk's decoder used (needed only
    // when is_sequential()). Throws chunk_damage when the next chunk's header is damaged or
    // lies beyond the end of the file.
    std::optional<chunk_entry> next(const byte_source& file, std::span<const laz_item> items,
                                    std::uint64_t previous_end);
    // After next() threw: where the chunk it looked for starts and its first row.
    std::uint64_t failed_offset() const { return offset_; }
    std::uint64_t failed_first_row() const { return row_; }

  private:
    enum class kind { table, layered_walk, in_sequence };
    explicit chunk_plan(kind k) : kind_(k) {}
    // A plan that finds each chunk from the one before, starting at `first_chunk`.
    static chunk_plan walk(kind k, std::uint64_t first_chunk, std::uint64_t chunk_size,
                           std::uint64_t point_count);

    kind kind_;
    std::vector<chunk_entry> table_;
    std::size_t next_index_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t chunk_size_ = 0;
    std::uint64_t point_count_ = 0;
    std::uint64_t row_ = 0;
};

} // namespace cloudthin::laz
