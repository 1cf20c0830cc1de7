#include "app/display_width.hpp"

#include "app/unicode_text.hpp"

#include <algorithm>
#include <iterator>

namespace cloudthin {
namespace {

struct code_range {
    char32_t first;
    char32_t last;
};

// The blocks of East Asian Width W and F (Unicode 14.0), a few scattered symbols of the
// emoji set left out; sorted, so that a binary search finds them.
constexpr code_range wide_ranges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks, zero-width spaces and joiners, variation selectors.
constexpr code_range zero_width_ranges[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

template <std::size_t n> bool in_ranges(const code_range (&ranges)[n], char32_t c) {
    const code_range* after = std::upper_bound(
        std::begin(ranges), std::end(ranges), c,
        [](char32_t value, const code_range& range) { return value < range.first; });
    return after != std::begin(ranges) && c <= (after - 1)->last;
}

std::size_t columns_of(const code_point& point) {
    if (!point.is_valid)
        return 1;
    if (in_ranges(wide_ranges, point.value))
        return 2;
    if (in_ranges(zero_width_ranges, point.value))
        return 0;
    return 1;
}

} // namespace

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const code_point point = read_code_point(text, pos);
        width += columns_of(point);
        pos += point.length;
    }
    return width;
}

} // namespace cloudthin
