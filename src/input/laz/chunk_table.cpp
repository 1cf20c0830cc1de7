#include "input/laz/chunk_table.hpp"

#include "common/byte_reader.hpp"
#include "input/laz/integer_decompressor.hpp"

#include <algorithm>

namespace cloudthin::laz {
namespace {

// An entry is two integers of at most 32 bits, each a symbol plus raw bits: far below this.
constexpr std::uint64_t max_entry_bytes = 24;
// A table of more than a million chunks is not plausible; a pointer to one is treated as damage.
constexpr std::uint64_t max_table_bytes = 32u << 20;

std::int64_t read_i64(const byte_source& file, std::uint64_t at) {
    std::vector<std::byte> buffer;
    return byte_reader(file.view(at, 8, buffer), "LAZ 块表").read<std::int64_t>(0);
}

// laz-format §3.2: -1 means the real offset was appended as the file's last 8 bytes.
std::optional<std::uint64_t> resolve_table_offset(const byte_source& file,
                                                  std::uint64_t pointer_at) {
    auto offset = read_i64(file, pointer_at);
    if (offset == -1) {
        if (file.size() < pointer_at + 16)
            return std::nullopt;
        offset = read_i64(file, file.size() - 8);
    }
    const std::uint64_t first_chunk = pointer_at + 8;
    if (offset < 0 || static_cast<std::uint64_t>(offset) < first_chunk ||
        static_cast<std::uint64_t>(offset) > file.size() - 8)
        return std::nullopt;
    return static_cast<std::uint64_t>(offset);
}

// The table's entries, or nothing when they are unusable; `cut_off` is set when they are
// unusable because the file ends inside them.
std::optional<std::vector<chunk_entry>> read_entries(const byte_source& file,
                                                     std::uint64_t point_data_offset,
                                                     std::uint64_t table_offset,
                                                     std::uint32_t chunk_size, bool variable_chunks,
                                                     std::uint64_t point_count, bool& cut_off) {
    const std::uint64_t first_chunk = point_data_offset + 8;
    std::vector<std::byte> head_buffer;
    const byte_reader head(file.view(table_offset, 8, head_buffer), "LAZ 块表");
    const auto version = head.read<std::uint32_t>(0);
    const auto chunk_count = head.read<std::uint32_t>(4);
    // Every chunk holds at least one byte, and fixed-size chunks must add up to the header count.
    if (version != 0 || chunk_count > table_offset - first_chunk)
        return std::nullopt;
    if (!variable_chunks &&
        chunk_count != point_count / chunk_size + (point_count % chunk_size != 0 ? 1 : 0))
        return std::nullopt;

    // Grown as entries decode rather than reserved from the declared count: a damaged count
    // must not size an allocation.
    std::vector<chunk_entry> chunks;
    if (chunk_count == 0)
        return chunks;

    const std::uint64_t stream_at = table_offset + 8;
    const std::uint64_t wanted_bytes = std::min(chunk_count * max_entry_bytes + 8, max_table_bytes);
    const std::uint64_t stream_bytes = std::min(file.size() - stream_at, wanted_bytes);
    std::vector<std::byte> stream_buffer;
    const auto stream = file.view(stream_at, static_cast<std::size_t>(stream_bytes), stream_buffer);
    arithmetic_decoder decoder;
    decoder.init(stream);
    integer_decompressor counts(32, 2);
    std::uint32_t last_points = 0;
    std::uint32_t last_bytes = 0;
    std::uint64_t offset = first_chunk;
    std::uint64_t first_row = 0;
    for (std::uint32_t i = 0; i < chunk_count; ++i) {
        std::uint64_t points;
        if (variable_chunks) {
            last_points = static_cast<std::uint32_t>(
                counts.decompress(decoder, static_cast<std::int32_t>(last_points), 0));
            points = last_points;
        } else {
            points = i + 1 < chunk_count ? chunk_size : point_count - first_row;
        }
        last_bytes = static_cast<std::uint32_t>(
            counts.decompress(decoder, static_cast<std::int32_t>(last_bytes), 1));
        if (decoder.overrun() && stream_bytes < wanted_bytes)
            cut_off = true;
        if (decoder.overrun() || last_bytes == 0 || last_bytes > table_offset - offset)
            return std::nullopt;
        chunks.push_back({offset, last_bytes, first_row, points});
        offset += last_bytes;
        first_row += points;
        if (first_row > point_count)
            return std::nullopt;
    }
    if (first_row != point_count)
        return std::nullopt;
    return chunks;
}

} // namespace

std::optional<std::vector<chunk_entry>>
read_chunk_table(const byte_source& file, std::uint64_t point_data_offset, std::uint32_t chunk_size,
                 bool variable_chunks, std::uint64_t point_count) {
    if (file.size() < point_data_offset + 8)
        return std::nullopt;
    const auto table_offset = resolve_table_offset(file, point_data_offset);
    if (!table_offset)
        return std::nullopt;
    bool cut_off = false;
    return read_entries(file, point_data_offset, *table_offset, chunk_size, variable_chunks,
                        point_count, cut_off);
}

bool chunk_table_cut_off(const byte_source& file, std::uint64_t point_data_offset,
                         std::uint32_t chunk_size, bool variable_chunks,
                         std::uint64_t point_count) {
    if (file.size() < point_data_offset + 8)
        return true;
    const auto pointer = read_i64(file, point_data_offset);
    if (pointer < 0 || static_cast<std::uint64_t>(pointer) < point_data_offset + 8)
        return false;
    if (static_cast<std::uint64_t>(pointer) > file.size() - 8)
        return true;
    bool cut_off = false;
    (void)read_entries(file, point_data_offset, static_cast<std::uint64_t>(pointer), chunk_size,
                       variable_chunks, point_count, cut_off);
    return cut_off;
}

} // namespace cloudthin::laz
