#pragma once

#include <cmath>

namespace cloudthin {

// |float(c) - c|: exact, as float(c) lies within a factor two of c; infinity when c overflows the
// float range, NaN when c is not finite.
inline double float32_narrowing_error(double c) {
    return std::fabs(static_cast<double>(static_cast<float>(c)) - c);
}

// What narrowing coordinates to float32 cost, over coordinates taken in order: the largest
// |float(c) - c| (infinity for a c beyond the float range; coordinates that are not finite are
// passed over), and |c| of the first coordinate with that error.
struct float32_rounding {
    double largest_error = 0.0;
    double at_magnitude = 0.0;

    // The float nearest c (ties to even), noting what it cost.
    float narrow(double c) {
        const double error = float32_narrowing_error(c);
        if (error > largest_error) { // a NaN error fails and is passed over
            largest_error = error;
            at_magnitude = std::fabs(c);
        }
        return static_cast<float>(c);
    }

    // Takes in what coordinates after these cost.
    void then(const float32_rounding& later) {
        if (later.largest_error > largest_error)
            *this = later;
    }
};

} // namespace cloudthin
