#include "input/laz/pointwise_chunk.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "input/laz/arithmetic_decoder.hpp"
#include "input/laz/byte_decoder.hpp"
#include "input/laz/gpstime11_decoder.hpp"
#include "input/laz/point10_decoder.hpp"
#include "input/laz/rgb12_decoder.hpp"
#include "input/laz/wavepacket13_decoder.hpp"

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
    case item_type::byte:
        return v1 ? item_kind::byte_v1 : item_kind::byte_v2;
    default:
        throw error("LAZ 逐点压缩不支持压缩项类型 " +
                    std::to_string(static_cast<unsigned>(item.type)));
    }
}

constexpr const char* overrun_message = "LAZ 数据块损坏: 压缩数据提前结束";

point_xyz scaled(const point10_fields& p, const coordinate_transform& transform) {
    return transform.apply(static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y),
                           static_cast<std::int32_t>(p.z));
}

// Points 1.. of a chunk for one fixed list of items: every decode call is resolved at compile
// time, so nothing is dispatched per point.
template <class point10_decoder, class... other_decoders>
void decode_fixed(arithmetic_decoder& decoder, std::size_t point_count,
                  const coordinate_transform& transform, point_xyz* out, point10_decoder& point,
                  other_decoders&... others) {
    for (std::size_t i = 1; i < point_count; ++i) {
        point.decode(decoder);
        (others.decode(decoder), ...);
        // Past its end the stream reads as zeros: stop rather than decode garbage to the end.
        if (decoder.overrun())
            throw error(overrun_message);
        out[i] = scaled(point.last(), transform);
    }
}

} // namespace

struct pointwise_chunk_decoder::item_decoders {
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

    void plan(std::span<const laz_item> items);
    void init(const std::byte* raw);
    void decode_points(arithmetic_decoder& decoder, std::size_t point_count,
                       const coordinate_transform& transform, point_xyz* out);

  private:
    bool has_kinds(std::initializer_list<item_kind> expected) const;
    void decode_item(item_kind kind, arithmetic_decoder& decoder);
    template <class point10_decoder>
    void decode_any(arithmetic_decoder& decoder, point10_decoder& point, std::size_t point_count,
                    const coordinate_transform& transform, point_xyz* out);
};

void pointwise_chunk_decoder::item_decoders::plan(std::span<const laz_item> items) {
    if (items.empty() || items[0].type != item_type::point10)
        throw error("LAZ 逐点压缩的第一项必须是 POINT10");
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

void pointwise_chunk_decoder::item_decoders::init(const std::byte* raw) {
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

bool pointwise_chunk_decoder::item_decoders::has_kinds(
    std::initializer_list<item_kind> expected) const {
    return std::equal(kinds.begin(), kinds.end(), expected.begin(), expected.end());
}

void pointwise_chunk_decoder::item_decoders::decode_item(item_kind kind,
                                                         arithmetic_decoder& decoder) {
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
void pointwise_chunk_decoder::item_decoders::decode_any(arithmetic_decoder& decoder,
                                                        point10_decoder& point,
                                                        std::size_t point_count,
                                                        const coordinate_transform& transform,
                                                        point_xyz* out) {
    for (std::size_t i = 1; i < point_count; ++i) {
        point.decode(decoder);
        for (const item_kind kind : kinds)
            decode_item(kind, decoder);
        if (decoder.overrun())
            throw error(overrun_message);
        out[i] = scaled(point.last(), transform);
    }
}

void pointwise_chunk_decoder::item_decoders::decode_points(arithmetic_decoder& decoder,
                                                           std::size_t point_count,
                                                           const coordinate_transform& transform,
                                                           point_xyz* out) {
    using k = item_kind;
    if (point10_is_v1)
        return decode_any(decoder, point10_v1, point_count, transform, out);
    if (has_kinds({}))
        return decode_fixed(decoder, point_count, transform, out, point10_v2);
    if (has_kinds({k::gpstime11_v2}))
        return decode_fixed(decoder, point_count, transform, out, point10_v2, gpstime11_v2);
    if (has_kinds({k::rgb12_v2}))
        return decode_fixed(decoder, point_count, transform, out, point10_v2, rgb12_v2);
    if (has_kinds({k::gpstime11_v2, k::rgb12_v2}))
        return decode_fixed(decoder, point_count, transform, out, point10_v2, gpstime11_v2,
                            rgb12_v2);
    if (has_kinds({k::gpstime11_v2, k::byte_v2}))
        return decode_fixed(decoder, point_count, transform, out, point10_v2, gpstime11_v2,
                            byte_v2);
    if (has_kinds({k::gpstime11_v2, k::rgb12_v2, k::byte_v2}))
        return decode_fixed(decoder, point_count, transform, out, point10_v2, gpstime11_v2,
                            rgb12_v2, byte_v2);
    decode_any(decoder, point10_v2, point_count, transform, out);
}

pointwise_chunk_decoder::pointwise_chunk_decoder() : decoders_(std::make_unique<item_decoders>()) {}

pointwise_chunk_decoder::~pointwise_chunk_decoder() = default;

std::size_t pointwise_chunk_decoder::decode(std::span<const std::byte> bytes,
                                            std::span<const laz_item> items,
                                            std::size_t point_count,
                                            const coordinate_transform& transform, point_xyz* out) {
    if (point_count == 0)
        return 0;
    item_decoders& d = *decoders_;
    d.plan(items);
    if (bytes.size() < d.record_length)
        throw error("LAZ 数据块损坏: 第一个点的记录不完整 (需要 " +
                    std::to_string(d.record_length) + " 字节, 只有 " +
                    std::to_string(bytes.size()) + " 字节)");
    // The first point is stored raw; the coder starts right after it.
    d.init(bytes.data());
    out[0] = scaled(point10_fields::from_record(bytes.data()), transform);
    const std::span<const std::byte> stream = bytes.subspan(d.record_length);
    arithmetic_decoder decoder;
    decoder.init(stream);
    // A one-point chunk at the very end of the data may lack the coder's four bytes; its point
    // is complete without them, so only chunks that decode from the stream check for overrun.
    d.decode_points(decoder, point_count, transform, out);
    return d.record_length + decoder.consumed(stream);
}

std::size_t decode_pointwise_chunk(std::span<const std::byte> bytes,
                                   std::span<const laz_item> items, std::size_t point_count,
                                   const coordinate_transform& transform, point_xyz* out) {
    // One decoder per thread keeps the models' storage from one chunk to the next.
    thread_local pointwise_chunk_decoder decoder;
    return decoder.decode(bytes, items, point_count, transform, out);
}

} // namespace cloudthin::laz
