/*
 * Rebuilds the coordinates of layered points from two arithmetic-coded streams, one for X and Y
 * together with the return fields, one for Z. A chunk starts with begin, which seeds one scanner
 * channel from the raw first record; repeated decode calls then hand out that stored point and
 * pass the rest to decode_coded. The coders, the current channel and the per-channel predictors
 * persist between calls, so a chunk can be cut into pieces of any size. Z contexts depend on
 * values decoded for X and Y, so both streams advance in step.
 */
#include "input/laz/point14_decoder.hpp"

#include "common/byte_reader.hpp"
#include "input/laz/chunk_damage.hpp"

#include <algorithm>

namespace cloudthin::laz {
namespace {

// laz-format §7.3: return map, indexed [number of returns][return number].
constexpr std::uint8_t return_map[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5},
    {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3},
    {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5},
};

// laz-format §7.3: return level, min(|n - r|, 7).
constexpr std::uint32_t return_level(std::uint32_t n, std::uint32_t r) {
    // Subtracting the smaller value keeps the unsigned result from wrapping: n = 2, r = 5 gives 3.
    // The cap at 7 keeps the level inside the eight entries of last_z.
    const std::uint32_t distance = n > r ? n - r : r - n;
    return distance < 7 ? distance : 7;
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    // Signed overflow would be undefined, while unsigned addition wraps: 2147483647 + 1 becomes
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

[[noreturn, gnu::noinline]] void throw_layer_ended() {
    throw chunk_damage(chunk_damage::cause::bytes_ended, "图层数据提前结束");
}

} // namespace

point14_decoder::point14_decoder() {
    // The second argument must cover every context decode_coded passes: dx uses 0 to 1, dy reaches
    // 20 + 1 and dz 18 + 1.
    for (channel_state& state : channels_) {
        state.dx.configure(32, 2);
        state.dy.configure(32, 22);
        state.dz.configure(32, 20);
    }
}

[[gnu::noinline]] void point14_decoder::start_channel(channel_state& state,
                                                      const point_seed& seed) {
    state.changed.reset();
    state.channel.init(3);
    state.return_number_same.init(13);
    state.number_of_returns.reset();
    state.return_number.reset();
    state.dx.init();
    state.dy.init();
    state.dz.init();
    for (streaming_median& m : state.median_x)
        m.init();
    for (streaming_median& m : state.median_y)
        m.init();
    // Every level starts from the seed's Z, so the first point at a level not yet seen still has a
    // prediction.
    state.last_z.fill(seed.z);
    state.x = seed.x;
    state.y = seed.y;
    state.z = seed.z;
    state.return_number_value = seed.return_number;
    state.returns_value = seed.returns;
    state.gps_changed = false;
    state.in_use = true;
}

void point14_decoder::begin(std::span<const std::byte> raw, byte_window& xy, byte_window& z,
                            std::uint64_t point_count, const coordinate_transform& transform) {
    points_left_ = point_count;
    first_point_pending_ = point_count != 0;
    transform_ = transform;
    if (point_count == 0)
        return;
    // Byte 14 packs the return number in its low four bits and the number of returns in the high
    // four: 0x21 is return 1 of 2.
    const point_seed first{load_le<std::int32_t>(raw.data()), load_le<std::int32_t>(raw.data() + 4),
                           load_le<std::int32_t>(raw.data() + 8),
                           std::to_integer<std::uint32_t>(raw[14]) & 0x0F,
                           std::to_integer<std::uint32_t>(raw[14]) >> 4};
    first_point_ = transform.apply(first.x, first.y, first.z);
    if (point_count == 1)
        return;

    // Clearing the flag is enough to retire the last chunk's state; a channel's models are reset
    // only when the chunk first switches to it.
    for (channel_state& state : channels_)
        state.in_use = false;
    current_ = (std::to_integer<std::uint32_t>(raw[15]) >> 4) & 3;
    start_channel(channels_[current_], first);
    xy_coder_.init(xy);
    has_z_ = z.limit() > z.start();
    if (has_z_)
        z_coder_.init(z);
}

std::size_t point14_decoder::decode(std::span<point_xyz> out) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), points_left_));
    if (count == 0)
        return 0;
    // A piece that fails ends the chunk.
    const std::uint64_t left = points_left_;
    // Stays zero if decode_coded throws, so later calls return 0 instead of resuming from a
    // half-updated state.
    points_left_ = 0;
    std::size_t done = 0;
    if (first_point_pending_) {
        out[0] = first_point_;
        first_point_pending_ = false;
        done = 1;
    }
    if (done < count)
        decode_coded(out.data() + done, count - done);
    points_left_ = left - count;
    return count;
}

[[gnu::flatten]] void point14_decoder::decode_coded(point_xyz* out, std::size_t count) {
    // Locals, not members: nothing else can alias their registers in the loop.
    arithmetic_decoder xy_coder = xy_coder_;
    arithmetic_decoder z_coder = z_coder_;
    const coordinate_transform transform = transform_;
    const bool has_z = has_z_;
    std::uint32_t current = current_;
    channel_state* c = &channels_[current];
    for (std::size_t i = 0; i < count; ++i) {
        // Three flags from the last point of the channel being left form a context of 0 to 7: a
        // single return (1 of 1) whose GPS flag was set gives 1 + 2 + 4 = 7.
        const std::uint32_t previous_context =
            (c->return_number_value == 1 ? 1u : 0u) +
            (c->return_number_value >= c->returns_value ? 2u : 0u) + (c->gps_changed ? 4u : 0u);
        const std::uint32_t changes = xy_coder.decode_symbol(c->changed.get(previous_context, 128));

        if (changes & 0x40) {
            // A new channel starts from the point of the channel being left.
            const std::uint32_t step = xy_coder.decode_symbol(c->channel);
            // The step is 0 to 2 and the added 1 rules out the current channel: from channel 3,
            // step 0 leads to 0 and step 2 to 2.
            current = (current + step + 1) & 3;
            channel_state& next = channels_[current];
            if (!next.in_use)
                start_channel(next, {c->x, c->y, c->z, c->return_number_value, c->returns_value});
            c = &next;
        }
        const bool gps_changed = (changes & 0x10) != 0;

        // Read after a possible switch, so the predictions come from the channel this point
        // belongs to.
        const std::uint32_t last_n = c->returns_value;
        const std::uint32_t last_r = c->return_number_value;
        std::uint32_t n = last_n;
        if (changes & 0x04)
            n = xy_coder.decode_symbol(c->number_of_returns.get(last_n, 16));
        std::uint32_t r;
        switch (changes & 3) {
        case 0:
            r = last_r;
            break;
        case 1:
            r = (last_r + 1) & 15;
            break;
        case 2:
            // Adding 15 modulo 16 steps back by one, so 0 becomes 15.
            r = (last_r + 15) & 15;
            break;
        default:
            if (gps_changed) {
                r = xy_coder.decode_symbol(c->return_number.get(last_r, 16));
            } else {
                // Symbols 0 to 12 become offsets 2 to 14, just those the cases above can't
                // express: last_r = 14 with symbol 3 gives 19 & 15 = 3.
                r = (last_r + xy_coder.decode_symbol(c->return_number_same) + 2) & 15;
            }
            break;
        }
        c->returns_value = n;
        c->return_number_value = r;

        const std::uint32_t one = n == 1 ? 1u : 0u;
        // Map values 0 to 5 doubled, plus the GPS flag, select one of 12 medians: n = 2, r = 1
        // maps to 1, hence index 2 or 3.
        const std::uint32_t median_index =
            (static_cast<std::uint32_t>(return_map[n][r]) << 1) | (gps_changed ? 1u : 0u);

        streaming_median& median_x = c->median_x[median_index];
        const std::int32_t dx = c->dx.decompress(xy_coder, median_x.get(), one);
        c->x = wrapping_add(c->x, dx);
        median_x.add(dx);

        // Must be read after dx is decompressed, since it selects the contexts for this point's Y
        // and Z.
        const std::uint32_t kx = c->dx.k();
        streaming_median& median_y = c->median_y[median_index];
        // Clearing the low bit of kx leaves room for the single-return flag: kx = 7 with n = 1
        // gives 6 + 1 = 7.
        const std::int32_t dy =
            c->dy.decompress(xy_coder, median_y.get(), one + (kx < 20 ? (kx & ~1u) : 20u));
        c->y = wrapping_add(c->y, dy);
        median_y.add(dy);

        if (has_z) {
            const std::uint32_t k = (kx + c->dy.k()) / 2;
            const std::uint32_t level = return_level(n, r);
            // Unlike X and Y, the result is Z itself, not a delta, predicted from the channel's
            // last Z at the same return level.
            c->z = c->dz.decompress(z_coder, c->last_z[level], one + (k < 18 ? (k & ~1u) : 18u));
            c->last_z[level] = c->z;
        }
        c->gps_changed = gps_changed;

        // Past their end the coders read zeros: stop at once rather than decode garbage for
        // however many points the chunk claims.
        if (xy_coder.overrun() || (has_z && z_coder.overrun()))
            throw_layer_ended();
        out[i] = transform.apply(c->x, c->y, c->z);
    }
    // Reached only when the whole piece succeeded; the next call resumes from these copies.
    xy_coder_ = xy_coder;
    z_coder_ = z_coder;
    current_ = current;
}

} // namespace cloudthin::laz
