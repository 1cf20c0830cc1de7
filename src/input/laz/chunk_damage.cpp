#include "input/laz/chunk_damage.hpp"

namespace cloudthin::laz {
namespace {

// "第 12 / 40 个数据块 (从第 550001 个点起)"; without a chunk table of variable-size chunks
// the count is unknown.
std::string describe(const chunk_place& place) {
    std::string text = "第 " + std::to_string(place.index + 1);
    if (place.count)
        text += " / " + std::to_string(*place.count);
    return text + " 个数据块 (从第 " + std::to_string(place.first_row + 1) + " 个点起)";
}

} // namespace

error chunk_failure(const chunk_damage& damage, const chunk_place& place, bool bounded_by_file_end,
                    std::uint64_t file_size) {
    if (damage.why == chunk_damage::cause::bytes_ended && bounded_by_file_end) {
        const char* where = place.offset >= file_size ? " 之前结束" : " 中途结束";
        return error("LAZ 文件被截断: 文件在" + describe(place) + where + ", 只有 " +
                     std::to_string(file_size) + " 字节");
    }
    return error("LAZ " + describe(place) + " 损坏: " + damage.reason);
}

} // namespace cloudthin::laz
