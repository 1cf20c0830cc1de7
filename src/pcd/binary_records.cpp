#include "pcd/binary_records.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace cloudthin {

static_assert(std::endian::native == std::endian::little,
              "binary records are stored in host byte order, which must be little-endian");

namespace {

// |float(c) - c|: exact, as float(c) lies within a factor two of c; infinity when c overflows the
// float range, NaN when c is not finite.
double narrowing_error(double c) {
    return std::fabs(static_cast<double>(static_cast<float>(c)) - c);
}

// |c| of the first coordinate whose narrowing error is `error`.
double magnitude_with_error(std::span<const point_xyz> points, double error) {
    for (const point_xyz& p : points)
        for (const double c : {p.x, p.y, p.z})
            if (narrowing_error(c) == error)
                return std::fabs(c);
    return 0.0;
}

} // namespace

char* pack_binary_records(std::span<const point_xyz> points, char* out) {
    for (const point_xyz& p : points) {
        const float record[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                                 static_cast<float>(p.z)};
        std::memcpy(out, record, binary_record_size);
        out += binary_record_size;
    }
    return out;
}

char* pack_binary_records_tracking_rounding(std::span<const point_xyz> points, char* out,
                                            pcd_write_summary& rounding) {
    // The largest error is kept without a branch, one running maximum per axis so that the three
    // comparisons of a point do not wait for each other; a NaN error fails its comparison and is
    // passed over.
    double largest_x = 0.0;
    double largest_y = 0.0;
    double largest_z = 0.0;
    for (const point_xyz& p : points) {
        const float record[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                                 static_cast<float>(p.z)};
        std::memcpy(out, record, binary_record_size);
        out += binary_record_size;
        const double error_x = std::fabs(static_cast<double>(record[0]) - p.x);
        const double error_y = std::fabs(static_cast<double>(record[1]) - p.y);
        const double error_z = std::fabs(static_cast<double>(record[2]) - p.z);
        largest_x = error_x > largest_x ? error_x : largest_x;
        largest_y = error_y > largest_y ? error_y : largest_y;
        largest_z = error_z > largest_z ? error_z : largest_z;
    }
    const double largest = std::max({largest_x, largest_y, largest_z});
    // Where it occurred takes a second look, only at a block that raises the largest error so far:
    // in a real cloud a few of the first ones.
    if (largest > rounding.largest_rounding_error)
        rounding = {largest, magnitude_with_error(points, largest)};
    return out;
}

} // namespace cloudthin
