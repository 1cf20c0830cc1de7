#include "input/laz/layered_chunk.hpp"

#include "common/error.hpp"

namespace cloudthin::laz {

layered_chunk_layout read_layered_chunk_layout(std::span<const std::byte>, std::span<const laz_item>) {
    throw error("尚未支持分层压缩的 LAZ 文件");
}

void decode_layered_chunk(std::span<const std::byte>, std::span<const laz_item>, std::size_t,
                          const coordinate_transform&, point_xyz*) {
    throw error("尚未支持分层压缩的 LAZ 文件");
}

} // namespace cloudthin::laz
