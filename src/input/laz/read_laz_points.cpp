#include "input/laz/read_laz_points.hpp"

#include "common/error.hpp"
#include "common/point_array_stream.hpp"
#include "input/laz/chunk_plan.hpp"
#include "input/laz/chunk_table.hpp"
#include "input/laz/parallel_chunks.hpp"

#include <string>

namespace cloudthin::laz {
namespace {

// No encoder gets below a few thousandths of a bit per point, so a declared count above this
// many points per compressed byte cannot be backed by the file.
constexpr std::uint64_t max_points_per_byte = 4096;

void check_count_is_plausible(std::uint64_t point_count, std::uint64_t compressed_bytes) {
    if (point_count / max_points_per_byte > compressed_bytes)
        throw error("LAZ 文件声明了 " + std::to_string(point_count) + " 个点, 但压缩数据只有 " +
                    std::to_string(compressed_bytes) + " 字节");
}

// Where the chunks lie: the table when it is usable; without it, layered chunks are found from
// their own headers and fixed-size pointwise chunks one after the other.
chunk_plan plan_chunks(const byte_source& file, const las_header& header, const laszip_info& info) {
    const std::uint64_t data_start = header.offset_to_point_data;
    if (info.compressor == compressor::pointwise)
        return chunk_plan::in_sequence(data_start, header.point_count, header.point_count);
    auto table = read_chunk_table(file, data_start, info.chunk_size, info.has_variable_chunks(),
                                  header.point_count);
    if (table)
        return chunk_plan::from_table(std::move(*table));
    if (info.compressor == compressor::layered)
        return chunk_plan::layered_walk(
            data_start + 8, info.has_variable_chunks() ? 0 : info.chunk_size, header.point_count);
    if (info.has_variable_chunks()) {
        if (chunk_table_cut_off(file, data_start, info.chunk_size, true, header.point_count))
            throw error("LAZ 文件被截断: 文件只有 " + std::to_string(file.size()) +
                        " 字节, 在块表结束之前结束; 没有块表无法读取大小可变的数据块");
        throw error("LAZ 块表缺失或损坏, 无法读取大小可变的数据块");
    }
    return chunk_plan::in_sequence(data_start + 8, info.chunk_size, header.point_count);
}

} // namespace

std::unique_ptr<point_stream> read_laz_points(std::unique_ptr<byte_source> file,
                                              const las_header& header, laszip_info info,
                                              unsigned threads, std::size_t block_points) {
    if (header.point_count == 0)
        return std::make_unique<point_array_stream>(point_array{});
    check_count_is_plausible(header.point_count, file->size() - header.offset_to_point_data);
    chunk_plan plan = plan_chunks(*file, header, info);
    return stream_chunks(std::move(file), std::move(info), header.transform, std::move(plan),
                         header.point_count, threads, block_points);
}

} // namespace cloudthin::laz
