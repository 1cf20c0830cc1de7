#include "input/laz/read_laz_points.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "input/byte_source.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/layered_chunk.hpp"
#include "input/laz/parallel_chunks.hpp"
#include "input/laz/pointwise_chunk.hpp"

namespace cloudthin::laz {
namespace {

// No encoder gets below a few thousandths of a bit per point, so a declared count above this
// many points per compressed byte cannot be backed by the file and must not size the array.
constexpr std::uint64_t max_points_per_byte = 4096;

void check_count_is_plausible(std::uint64_t point_count, std::size_t compressed_bytes) {
    if (point_count / max_points_per_byte > compressed_bytes)
        throw error("LAZ 文件声明了 " + std::to_string(point_count) + " 个点, 但压缩数据只有 " +
                    std::to_string(compressed_bytes) + " 字节");
}

std::span<const std::byte> from(std::span<const std::byte> file, std::size_t offset) {
    if (offset > file.size())
        throw error("LAZ 数据块越界: 偏移 " + std::to_string(offset) + " 超出文件末尾");
    return file.subspan(offset);
}

// Without a usable chunk table, layered chunks can still be found one after the other from
// their own headers, which also give their point counts.
std::vector<chunk_entry> walk_layered_chunks(std::span<const std::byte> file,
                                             std::size_t first_chunk, const laszip_info& info,
                                             std::uint64_t point_count) {
    const auto source = memory_source(file);
    std::vector<chunk_entry> chunks;
    std::size_t offset = first_chunk;
    std::uint64_t row = 0;
    while (row < point_count) {
        from(file, offset);
        const layered_chunk_layout layout =
            read_layered_chunk_layout(*source, offset, file.size(), info.items);
        std::uint64_t points = layout.point_count;
        if (!info.has_variable_chunks())
            points = std::min<std::uint64_t>(info.chunk_size, point_count - row);
        if (points > point_count - row)
            throw error("LAZ 数据块 " + std::to_string(chunks.size()) + " 的点数超出文件声明的总数");
        chunks.push_back({offset, layout.size, row, points});
        offset += layout.size;
        row += points;
    }
    return chunks;
}

// The decoders of one worker thread.
struct chunk_decoders {
    pointwise_chunk_decoder pointwise;
    layered_chunk_decoder layered;
};

void decode_chunk(const byte_source& source, std::span<const std::byte> file,
                  const chunk_entry& chunk, const laszip_info& info,
                  const coordinate_transform& transform, point_xyz* rows,
                  chunk_decoders& decoders) {
    if (chunk.point_count == 0)
        return;
    from(file, chunk.offset);
    const std::uint64_t end = chunk.offset + std::min(chunk.size, file.size() - chunk.offset);
    const std::span<point_xyz> out(rows + chunk.first_row, chunk.point_count);
    if (info.compressor == compressor::layered) {
        decoders.layered.begin(source, chunk.offset, end, info.items, chunk.point_count, transform);
        decoders.layered.decode(out);
    } else {
        decoders.pointwise.begin(source, chunk.offset, end, info.items, chunk.point_count,
                                 transform);
        decoders.pointwise.decode(out);
    }
}

// Fixed-size pointwise chunks without a table: each chunk ends exactly where its arithmetic
// decoder stopped consuming bytes, so they can only be read one after the other.
void decode_pointwise_in_sequence(std::span<const std::byte> file, std::size_t first_chunk,
                                  const laszip_info& info, const coordinate_transform& transform,
                                  point_array& points) {
    const auto source = memory_source(file);
    pointwise_chunk_decoder decoder;
    std::size_t offset = first_chunk;
    for (std::uint64_t row = 0; row < points.size();) {
        const std::uint64_t count = std::min<std::uint64_t>(info.chunk_size, points.size() - row);
        from(file, offset);
        decoder.begin(*source, offset, file.size(), info.items, count, transform);
        decoder.decode(std::span(points.data() + row, count));
        offset = static_cast<std::size_t>(decoder.end_offset());
        row += count;
    }
}

} // namespace

point_array read_laz_points(std::span<const std::byte> file, const las_header& header,
                            const laszip_info& info, unsigned workers) {
    const std::size_t data_start = header.offset_to_point_data;
    if (header.point_count == 0)
        return {};
    check_count_is_plausible(header.point_count, file.size() - data_start);
    point_array points(header.point_count);
    const coordinate_transform& transform = header.transform;

    const auto source = memory_source(file);
    if (info.compressor == compressor::pointwise) {
        from(file, data_start);
        pointwise_chunk_decoder decoder;
        decoder.begin(*source, data_start, file.size(), info.items, points.size(), transform);
        decoder.decode(points);
        return points;
    }

    auto chunks = read_chunk_table(file, data_start, info.chunk_size, info.has_variable_chunks(),
                                   header.point_count);
    if (!chunks) {
        if (info.compressor == compressor::layered) {
            chunks = walk_layered_chunks(file, data_start + 8, info, header.point_count);
        } else if (info.has_variable_chunks()) {
            throw error("LAZ 块表缺失或损坏, 无法读取大小可变的数据块");
        } else {
            decode_pointwise_in_sequence(file, data_start + 8, info, transform, points);
            return points;
        }
    }

    const unsigned threads = worker_count(workers, chunks->size());
    std::vector<chunk_decoders> decoders(threads);
    for_each_chunk(chunks->size(), threads, [&](unsigned worker, std::size_t index) {
        decode_chunk(*source, file, (*chunks)[index], info, transform, points.data(),
                     decoders[worker]);
    });
    return points;
}

} // namespace cloudthin::laz
