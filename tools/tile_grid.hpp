#pragma once

#include "input/las_header.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

namespace cloudthin::tools {

// Where tile_laz puts each copy of a cloud: copies fill a near-square grid, row by row, and each
// grid step is the header's bounding box plus one stored unit, so the tiles never overlap.
// Shifts are in stored (integer) coordinate units.
struct tile_grid {
    std::uint64_t columns;
    std::uint64_t rows;
    std::int64_t step_x;
    std::int64_t step_y;

    std::int64_t shift_x(std::uint64_t tile) const {
        return static_cast<std::int64_t>(tile % columns) * step_x;
    }
    std::int64_t shift_y(std::uint64_t tile) const {
        return static_cast<std::int64_t>(tile / columns) * step_y;
    }
};

// The header's bounds at offsets 179..226: max x, min x, max y, min y, max z, min z.
inline double header_bound(std::span<const std::byte> file, std::size_t index) {
    double value;
    std::memcpy(&value, file.data() + 179 + 8 * index, 8);
    return value;
}

inline tile_grid make_tile_grid(std::span<const std::byte> file, const las_header& header,
                                std::uint64_t copies) {
    tile_grid grid{};
    grid.columns = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(copies))));
    grid.rows = (copies + grid.columns - 1) / grid.columns;
    const double width = header_bound(file, 0) - header_bound(file, 1);
    const double height = header_bound(file, 2) - header_bound(file, 3);
    grid.step_x = static_cast<std::int64_t>(std::ceil(width / header.transform.scale[0])) + 1;
    grid.step_y = static_cast<std::int64_t>(std::ceil(height / header.transform.scale[1])) + 1;
    return grid;
}

} // namespace cloudthin::tools
