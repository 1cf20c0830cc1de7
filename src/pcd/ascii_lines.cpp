/*
 * Builds the text by chaining format_fixed6 calls, each starting where the previous field's
 * separator ended.
 */
#include "pcd/ascii_lines.hpp"

namespace cloudthin {

char* format_ascii_lines(std::span<const point_xyz> points, char* out) {
    for (const point_xyz& p : points) {
        out = format_fixed6(out, p.x);
        *out++ = ' ';
        out = format_fixed6(out, p.y);
        *out++ = ' ';
        // Bytes spilled past the newline are overwritten by the next point or lie beyond the
        // returned end.
        out = format_fixed6(out, p.z);
        *out++ = '\n';
    }
    return out;
}

} // namespace cloudthin
