#include "input/laz/pointwise_chunk.hpp"

#include "common/error.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/byte_decoder.hpp"
#include "input/laz/byte_window.hpp"
#include "input/laz/chunk_damage.hpp"
#include "input/laz/gpstime11_decoder.hpp"
#include "input/laz/point10_decoder.hpp"
#include "input/laz/rgb12_decoder.hpp"
#include "input/laz/wavepacket13_decoder.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <initializer_list>
#include <string>
#include <vector>

namespace cloudthin::laz {
namespace {

// The item decoders that can follow POINT10 in a record.
enum class item_kind : std::uint8_t {
    gpstime11_v1,
    gpstime11_v2,
    rgb12_v1,
    rgb12_v2,
    wavepacket13,
    byte_v1,
    byte_v2,
};

item_kind kind_of(const laz_item& item) {
    const bool v1 = item.version == 1;
    switch (item.type) {
    case item_type::gpstime11:
        return v1 ? item_kind::gpstime11_v1 : item_kind::gpstime11_v2;
    case item_type::rgb12:
        return v1 ? item_kind::rgb12_v1 : item_kind::rgb12_v2;
    case item_type::wavepacket13:
        return item_kind::wavepacket13;
    default:
        // read_laszip_vlr lets no other item follow POINT10 in a pointwise list.
        assert(item.type == item_type::byte);
        return v1 ? item_kind::byte_v1 : item_kind::byte_v2;
    }
}

// Out of line: the point loops only test and call.
[[noreturn, gnu::noinline]] void throw_stream_ended() {
    throw chunk_damage(chunk_damage::cause::bytes_ended, "压缩数据提前结束");
}

point_xyz scaled(const point10_fields& p, const coordinate_transform& transform) {
    return transform.apply(static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y),
                           static_cast<std::int32_t>(p.z));
}

// The next `count` points of a chunk for one fixed list of items: every decode call is resolved
// at compile time, so nothing is dispatched per point.
template <class point10_decoder, class... other_decoders>
void decode_fixed(arithmetic_decoder& decoder, std::size_t count,
                  const coordinate_transform& transform, point_xyz* out, point10_decoder& point,
                  other_decoders&... others) {
    for (std::size_t i = 0; i < count; ++i) {
        point.decode(decoder);
        (others.decode(decoder), ...);
        // Past its end the stream reads as zeros: stop rather than decode garbage to the end.
        if (decoder.overrun())
            throw_stream_ended();
        out[i] = scaled(point.last(), transform);
    }
}

} // namespace

struct pointwise_chunk_decoder::state {
    point10_v2_decoder point10_v2;
    point10_v1_decoder point10_v1;
    gpstime11_v2_decoder gpstime11_v2;
    gpstime11_v1_decoder gpstime11_v1;
    rgb12_v2_decoder rgb12_v2;
    rgb12_v1_decoder rgb12_v1;
    wavepacket13_decoder wavepacket13;
    byte_v2_decoder byte_v2;
    byte_v1_decoder byte_v1;

    // The items after POINT10 in record order, with the sizes and offsets of their bytes.
    std::vector<item_kind> kinds;
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> sizes;
    std::size_t record_length = 0;
    bool point10_is_v1 = false;

    // The chunk being decoded.
    std::vector<std::byte> record_buffer;
    byte_window window;
    arithmetic_decoder coder;
    coordinate_transform transform;
    point_xyz first_point{};
    std::uint64_t offset = 0;
    std::uint64_t points_left = 0;
    bool first_point_pending = false;

    explicit state(std::size_t piece_size) : window(piece_size) {}

    void plan(std::span<const laz_item> items);
    void init(const std::byte* raw);
    void decode_points(std::size_t count, point_xyz* out);

  private:
    bool has_kinds(std::initializer_list<item_kind> expected) const;
    void decode_item(item_kind kind, arithmetic_decoder& decoder);
    template <class point10_decoder>
    void decode_any(point10_decoder& point, std::size_t count, point_xyz* out);
};

void pointwise_chunk_decoder::state::plan(std::span<const laz_item> items) {
    // read_laszip_vlr makes POINT10 the first item of a pointwise list.
    assert(!items.empty() && items[0].type == item_type::point10);
    point10_is_v1 = items[0].version == 1;
    kinds.clear();
    offsets.clear();
    sizes.clear();
    record_length = items[0].size;
    std::array<bool, 16> seen{};
    for (const laz_item& item : items.subspan(1)) {
        const item_kind kind = kind_of(item);
        // One decoder per attribute: a repeated item is no format any writer produces, and
        // accepting it would let a header multiply the models we build.
        const auto type = static_cast<std::size_t>(item.type);
        if (seen[type])
            throw error("LAZ 压缩项类型 " + std::to_string(type) + " 重复出现");
        seen[type] = true;
        kinds.push_back(kind);
        offsets.push_back(record_length);
        sizes.push_back(item.size);
        record_length += item.size;
    }
}

void pointwise_chunk_decoder::state::init(const std::byte* raw) {
    if (point10_is_v1)
        point10_v1.init(raw);
    else
        point10_v2.init(raw);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::byte* bytes = raw + offsets[i];
        switch (kinds[i]) {
        case item_kind::gpstime11_v1:
            gpstime11_v1.init(bytes);
            break;
        case item_kind::gpstime11_v2:
            gpstime11_v2.init(bytes);
            break;
        case item_kind::rgb12_v1:
            rgb12_v1.init(bytes);
            break;
        case item_kind::rgb12_v2:
            rgb12_v2.init(bytes);
            break;
        case item_kind::wavepacket13:
            wavepacket13.init(bytes);
            break;
        case item_kind::byte_v1:
            byte_v1.init(bytes, sizes[i]);
            break;
        case item_kind::byte_v2:
            byte_v2.init(bytes, sizes[i]);
            break;
        }
    }
}

bool pointwise_chunk_decoder::state::has_kinds(std::initializer_list<item_kind> expected) const {
    return std::equal(kinds.begin(), kinds.end(), expected.begin(), expected.end());
}

void pointwise_chunk_decoder::state::decode_item(item_kind kind, arithmetic_decoder& decoder) {
    switch (kind) {
    case item_kind::gpstime11_v1:
        return gpstime11_v1.decode(decoder);
    case item_kind::gpstime11_v2:
        return gpstime11_v2.decode(decoder);
    case item_kind::rgb12_v1:
        return rgb12_v1.decode(decoder);
    case item_kind::rgb12_v2:
        return rgb12_v2.decode(decoder);
    case item_kind::wavepacket13:
        return wavepacket13.decode(decoder);
    case item_kind::byte_v1:
        return byte_v1.decode(decoder);
    case item_kind::byte_v2:
        return byte_v2.decode(decoder);
    }
}

// Any other list: one switch per item and point.
template <class point10_decoder>
void pointwise_chunk_decoder::state::decode_any(point10_decoder& point, std::size_t count,
                                                point_xyz* out) {
    for (std::size_t i = 0; i < count; ++i) {
        point.decode(coder);
        for (const item_kind kind : kinds)
            decode_item(kind, coder);
        if (coder.overrun())
            throw_stream_ended();
        out[i] = scaled(point.last(), transform);
    }
}

// The next `count` points of the chunk, by the loop made for its item list.
void pointwise_chunk_decoder::state::decode_points(std::size_t count, point_xyz* out) {
    using k = item_kind;
    if (point10_is_v1)
        return decode_any(point10_v1, count, out);
    if (has_kinds({}))
        return decode_fixed(coder, count, transform, out, point10_v2);
    if (has_kinds({k::gpstime11_v2}))
        return decode_fixed(coder, count, transform, out, point10_v2, gpstime11_v2);
    if (has_kinds({k::rgb12_v2}))
        return decode_fixed(coder, count, transform, out, point10_v2, rgb12_v2);
    if (has_kinds({k::gpstime11_v2, k::rgb12_v2}))
        return decode_fixed(coder, count, transform, out, point10_v2, gpstime11_v2, rgb12_v2);
    if (has_kinds({k::gpstime11_v2, k::byte_v2}))
        return decode_fixed(coder, count, transform, out, point10_v2, gpstime11_v2, byte_v2);
    if (has_kinds({k::gpstime11_v2, k::rgb12_v2, k::byte_v2}))
        return decode_fixed(coder, count, transform, out, point10_v2, gpstime11_v2, rgb12_v2,
                            byte_v2);
    decode_any(point10_v2, count, out);
}

pointwise_chunk_decoder::pointwise_chunk_decoder(std::size_t piece_size)
    : state_(std::make_unique<state>(piece_size)) {}

pointwise_chunk_decoder::~pointwise_chunk_decoder() = default;

void pointwise_chunk_decoder::begin(const byte_source& source, std::uint64_t offset,
                                    std::uint64_t limit, std::span<const laz_item> items,
                                    std::uint64_t point_count,
                                    const coordinate_transform& transform) {
    state& d = *state_;
    d.offset = offset;
    d.record_length = 0;
    d.points_left = 0;
    d.first_point_pending = false;
    d.coder = {};
    if (point_count == 0)
        return;
    d.plan(items);
    limit = std::min(limit, source.size());
    const std::uint64_t available = offset < limit ? limit - offset : 0;
    if (available < d.record_length)
        throw chunk_damage(chunk_damage::cause::bytes_ended,
                           "第一个点的记录不完整 (需要 " + std::to_string(d.record_length) +
                               " 字节, 只有 " + std::to_string(available) + " 字节)");
    // The first point is stored raw; the coder starts right after it.
    const std::byte* raw = source.view(offset, d.record_length, d.record_buffer).data();
    d.init(raw);
    d.first_point = scaled(point10_fields::from_record(raw), transform);
    d.transform = transform;
    d.window.open(source, offset + d.record_length, limit);
    // A one-point chunk at the very end of the data may lack the coder's four bytes; its point
    // is complete without them, so only points decoded from the stream check for overrun.
    d.coder.init(d.window);
    d.points_left = point_count;
    d.first_point_pending = true;
}

std::size_t pointwise_chunk_decoder::decode(std::span<point_xyz> out) {
    state& d = *state_;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), d.points_left));
    if (count == 0)
        return 0;
    // A piece that fails ends the chunk.
    const std::uint64_t left = d.points_left;
    d.points_left = 0;
    std::size_t done = 0;
    if (d.first_point_pending) {
        out[0] = d.first_point;
        d.first_point_pending = false;
        done = 1;
    }
    d.decode_points(count - done, out.data() + done);
    d.points_left = left - count;
    return count;
}

std::uint64_t pointwise_chunk_decoder::end_offset() const {
    const state& d = *state_;
    return d.offset + d.record_length + d.coder.consumed();
}

} // namespace cloudthin::laz
