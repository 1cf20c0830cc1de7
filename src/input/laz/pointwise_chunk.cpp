#include "input/laz/pointwise_chunk.hpp"

#include "common/error.hpp"

namespace cloudthin::laz {

std::size_t decode_pointwise_chunk(std::span<const std::byte>, std::span<const laz_item>,
                                   std::size_t, const coordinate_transform&, point_xyz*) {
    throw error("尚未支持逐点压缩的 LAZ 文件");
}

} // namespace cloudthin::laz
