#pragma once

namespace cloudthin {

// What a PCD writer reports about the file it wrote.
struct pcd_write_summary {
    // The largest |float(c) - c| over the coordinates narrowed to float32, infinity when one lay
    // beyond the float range; coordinates that are not finite are left out. 0 for ascii data,
    // which keeps the doubles.
    double largest_rounding_error = 0.0;
    // |c| of the first coordinate, in point order, with that error.
    double at_magnitude = 0.0;
};

} // namespace cloudthin
