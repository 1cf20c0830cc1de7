/*
 * Decodes the coordinates of one layered chunk without touching its other layers. The layout query
 * and begin() both go through read_chunk_header, which derives the length of the fixed part from
 * the item list, then refuses a chunk whose declared layers pass the limit. begin() turns the
 * first two layer sizes into byte ranges, opens a window on each and hands both to the POINT14
 * decoder. decode() relies on that setup, so it must follow begin().
 */
#include "input/laz/layered_chunk.hpp"

#include "common/byte_reader.hpp"
#include "common/error.hpp"
#include "input/laz/chunk_damage.hpp"
#include "input/laz/point14_decoder.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

namespace cloudthin::laz {
namespace {

// laz-format §7.1: one layer per attribute stream; BYTE lists in a layered file count as BYTE14.
std::size_t layer_count(const laz_item& item) {
    // A byte item has one layer per byte, so a size of 3 gives 3 layers. The older point types,
    // such as point10, have no layered form and end in the throw.
    switch (item.type) {
    case item_type::point14:
        return 9;
    case item_type::rgb14:
    case item_type::wavepacket13:
    case item_type::wavepacket14:
        return 1;
    case item_type::rgbnir14:
        return 2;
    case item_type::byte:
    case item_type::byte14:
        return item.size;
    default:
        throw error("LAZ 分层压缩数据中出现不支持的数据项类型 " +
                    std::to_string(static_cast<unsigned>(item.type)));
    }
}

// Where the parts of a chunk lie, for a given item list.
struct chunk_header {
    std::size_t record_length = 0;
    std::size_t layers = 0;
    std::uint32_t point_count = 0;
    std::size_t size = 0;

    // The 4 skips the point count between record and sizes. A 30-byte POINT14 plus a 6-byte RGB14
    // gives record_length 36 and 10 layers: the first size is at 40 and layer data starts at 80.
    std::size_t layer_size_offset(std::size_t layer) const { return record_length + 4 + 4 * layer; }
    std::size_t data_offset() const { return layer_size_offset(layers); }
};

// The chunk's fixed part, [offset, offset + data_offset()) of the source, is viewed through
// `buffer` into `fixed_part`; its size is set by the item list alone.
chunk_header read_chunk_header(const byte_source& source, std::uint64_t offset, std::uint64_t limit,
                               std::span<const laz_item> items, std::vector<std::byte>& buffer,
                               std::span<const std::byte>& fixed_part) {
    // read_laszip_vlr makes the 30-byte POINT14 the first item of a layered list.
    assert(!items.empty() && items[0].type == item_type::point14 && items[0].size == 30);
    chunk_header header;
    for (const laz_item& item : items) {
        header.record_length += item.size;
        header.layers += layer_count(item);
    }
    limit = std::min(limit, source.size());
    // An offset at or past the limit counts as zero bytes, since the unsigned subtraction would
    // otherwise wrap to a huge value and pass both checks below.
    const std::uint64_t available = offset < limit ? limit - offset : 0;
    if (header.data_offset() > available)
        throw chunk_damage(chunk_damage::cause::bytes_ended, "块头超出数据块末尾");
    fixed_part = source.view(offset, header.data_offset(), buffer);
    const std::byte* at = fixed_part.data();
    // 64 bits: up to 65 544 sizes of up to 2^32 - 1 bytes each cannot overflow.
    std::uint64_t size = header.data_offset();
    for (std::size_t layer = 0; layer < header.layers; ++layer)
        size += load_le<std::uint32_t>(at + header.layer_size_offset(layer));
    // Passing this check puts every layer range within the limit, so begin() can add up offsets
    // without checking them again.
    if (size > available)
        throw chunk_damage(chunk_damage::cause::bytes_ended, "图层数据超出数据块末尾");
    header.point_count = load_le<std::uint32_t>(at + header.record_length);
    header.size = static_cast<std::size_t>(size);
    return header;
}

} // namespace

layered_chunk_layout read_layered_chunk_layout(const byte_source& source, std::uint64_t offset,
                                               std::uint64_t limit,
                                               std::span<const laz_item> items) {
    std::vector<std::byte> buffer;
    std::span<const std::byte> fixed_part;
    const chunk_header header = read_chunk_header(source, offset, limit, items, buffer, fixed_part);
    return {header.point_count, header.size};
}

// Lives as long as the decoder, because decode() reads through the windows long after begin() has
// returned.
struct layered_chunk_decoder::state {
    std::vector<std::byte> fixed_part;
    byte_window xy;
    byte_window z;
    point14_decoder point14;
    std::uint64_t end = 0;

    explicit state(std::size_t piece_size) : xy(piece_size), z(piece_size) {}
};

layered_chunk_decoder::layered_chunk_decoder(std::size_t piece_size)
    : state_(std::make_unique<state>(piece_size)) {}

// Defined here, where state is complete, as unique_ptr needs the full type to delete it.
layered_chunk_decoder::~layered_chunk_decoder() = default;

void layered_chunk_decoder::begin(const byte_source& source, std::uint64_t offset,
                                  std::uint64_t limit, std::span<const laz_item> items,
                                  std::uint64_t point_count,
                                  const coordinate_transform& transform) {
    state& s = *state_;
    // Until the header has been accepted, the end stays at the chunk's start; an empty chunk
    // therefore takes up no bytes.
    s.end = offset;
    if (point_count == 0) {
        s.point14.begin({}, s.xy, s.z, 0, transform);
        return;
    }
    std::span<const std::byte> fixed_part;
    const chunk_header header =
        read_chunk_header(source, offset, limit, items, s.fixed_part, fixed_part);
    // POINT14 comes first, and its first two layers are XY and Z.
    const std::uint64_t xy_size =
        load_le<std::uint32_t>(fixed_part.data() + header.layer_size_offset(0));
    const std::uint64_t z_size =
        load_le<std::uint32_t>(fixed_part.data() + header.layer_size_offset(1));
    // The first point is stored raw, so a chunk of one point can do without XY bytes, but a second
    // point cannot.
    if (xy_size == 0 && point_count > 1)
        throw chunk_damage(chunk_damage::cause::bad_bytes, "缺少坐标图层");
    const std::uint64_t xy_start = offset + header.data_offset();
    // Layers lie back to back in list order: with data at 80 and an XY size of 1000, Z starts at
    // 1080 from the chunk's offset.
    s.xy.open(source, xy_start, xy_start + xy_size);
    s.z.open(source, xy_start + xy_size, xy_start + xy_size + z_size);
    s.point14.begin(fixed_part.first(header.record_length), s.xy, s.z, point_count, transform);
    s.end = offset + header.size;
}

std::size_t layered_chunk_decoder::decode(std::span<point_xyz> out) {
    return state_->point14.decode(out);
}

std::uint64_t layered_chunk_decoder::end_offset() const { return state_->end; }

} // namespace cloudthin::laz
