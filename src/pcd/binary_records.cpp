#include "pcd/binary_records.hpp"

#include "common/float32_rounding.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cloudthin {

static_assert(std::endian::native == std::endian::little,
              "binary records are stored in host byte order, which must be little-endian");

namespace {

// |c| of the first coordinate whose narrowing error is `error`.
double magnitude_with_error(std::span<const point_xyz> points, double error) {
    for (const point_xyz& p : points)
        for (const double c : {p.x, p.y, p.z})
            if (float32_narrowing_error(c) == error)
                return std::fabs(c);
    return 0.0;
}

// Two lanes of doubles or floats, for the rounding loop: portable C++ leaves a maximum that must
// pass over NaN unvectorised, and that costs as much again as the packing.
using double_pair = double __attribute__((vector_size(16)));
using float_pair = float __attribute__((vector_size(8)));
using bits_pair = std::uint64_t __attribute__((vector_size(16)));

// Packs two coordinates and raises `largest`, lane by lane, to their narrowing errors.
void pack_pair(const char* in, char* out, double_pair& largest) {
    double_pair c;
    std::memcpy(&c, in, sizeof c);
    const float_pair f = __builtin_convertvector(c, float_pair);
    std::memcpy(out, &f, sizeof f);
    constexpr bits_pair magnitude_bits = {~std::uint64_t{0} >> 1, ~std::uint64_t{0} >> 1};
    const double_pair error = std::bit_cast<double_pair>(
        std::bit_cast<bits_pair>(__builtin_convertvector(f, double_pair) - c) & magnitude_bits);
    largest = error > largest ? error : largest; // a NaN error fails and is passed over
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
    // Two points are six coordinates, three pairs, each with its own running maxima so that the
    // comparisons do not wait for each other.
    static_assert(sizeof(point_xyz) == 3 * sizeof(double));
    double_pair largest[3] = {};
    std::size_t i = 0;
    for (; i + 2 <= points.size(); i += 2) {
        const char* const in = reinterpret_cast<const char*>(&points[i]);
        for (std::size_t pair = 0; pair < 3; ++pair)
            pack_pair(in + pair * sizeof(double_pair), out + pair * sizeof(float_pair),
                      largest[pair]);
        out += 2 * binary_record_size;
    }
    double largest_error = 0.0;
    for (const double_pair& lanes : largest)
        largest_error = std::max({largest_error, lanes[0], lanes[1]});
    if (i < points.size()) {
        const point_xyz& last = points[i];
        out = pack_binary_records({&last, 1}, out);
        for (const double c : {last.x, last.y, last.z}) {
            const double error = float32_narrowing_error(c);
            largest_error = error > largest_error ? error : largest_error;
        }
    }
    // Where it occurred takes a second look, only at a block that raises the largest error so far:
    // in a real cloud a few of the first ones.
    if (largest_error > rounding.largest_rounding_error)
        rounding = {largest_error, magnitude_with_error(points, largest_error)};
    return out;
}

} // namespace cloudthin
