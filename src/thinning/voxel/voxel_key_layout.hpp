#pragma once

#include "thinning/voxel/bit_fields.hpp"
#include "thinning/voxel/voxel_coordinates.hpp"
#include "thinning/voxel/voxel_records.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace cloudthin {

// How a voxel's three coordinates pack into one word, x highest: each axis keeps its offset
// from `origin` in `bits` bits, so packed keys order as the coordinate triples do.
struct voxel_key_layout {
    static constexpr unsigned max_bits = 64;
    static constexpr unsigned max_low_room_bits = 4;

    std::array<std::int64_t, 3> origin{};
    std::array<unsigned, 3> bits{};

    friend bool operator==(const voxel_key_layout&, const voxel_key_layout&) = default;

    bool covers(const voxel_bounds& b) const {
        for (std::size_t axis = 0; axis < 3; ++axis)
            if (b.low[axis] < origin[axis] || offset(b.high[axis], axis) > low_bits(bits[axis]))
                return false;
        return true;
    }

    std::uint64_t pack(std::int64_t ix, std::int64_t iy, std::int64_t iz) const {
        return shift_up(offset(ix, 0), bits[1] + bits[2]) | shift_up(offset(iy, 1), bits[2]) |
               offset(iz, 2);
    }

    voxel_key unpack(std::uint64_t key) const {
        const auto field = [&](unsigned shift, std::size_t axis) {
            return static_cast<std::int64_t>((shift_down(key, shift) & low_bits(bits[axis])) +
                                             static_cast<std::uint64_t>(origin[axis]));
        };
        return {field(bits[1] + bits[2], 0), field(bits[2], 1), field(0, 2)};
    }

    // A layout for coordinates within `bounds` on each axis, with the bits they do not
    // need given out as room on both sides, so that a cloud growing outwards seldom outgrows
    // it. None when the spans alone need more than `max_bits`.
    static std::optional<voxel_key_layout> around(const voxel_bounds& bounds) {
        const auto& low = bounds.low;
        std::array<std::uint64_t, 3> span{};
        unsigned needed = 0;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            span[axis] = static_cast<std::uint64_t>(bounds.high[axis]) -
                         static_cast<std::uint64_t>(low[axis]);
            needed += bounds.span_bits(axis);
        }
        if (needed > max_bits)
            return std::nullopt;
        // y and z get a little room, x (the highest field) the rest: room in the low fields
        // spreads the keys of neighbouring voxels apart, room in x does not.
        const unsigned spare = max_bits - needed;
        const unsigned low_room = std::min(spare / 3, max_low_room_bits);
        voxel_key_layout layout;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            layout.bits[axis] =
                bounds.span_bits(axis) + (axis == 0 ? spare - 2 * low_room : low_room);
            const std::uint64_t room = low_bits(layout.bits[axis]);
            // Half the room below the lowest coordinate, as far as int64 reaches.
            const std::uint64_t below_low =
                static_cast<std::uint64_t>(low[axis]) -
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
            const std::uint64_t below = std::min((room - span[axis]) / 2, below_low);
            layout.origin[axis] =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(low[axis]) - below);
        }
        return layout;
    }

  private:
    std::uint64_t offset(std::int64_t c, std::size_t axis) const {
        return static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(origin[axis]);
    }
};

} // namespace cloudthin
