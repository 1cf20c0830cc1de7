#pragma once

namespace cloudthin {

// What the binary PCD writer reports about the file it wrote.
struct pcd_write_summary {
    // The largest |float(c) - c| over the coordinates narrowed to float32, infinity when one lay
    // beyond the float range; coordinates that are not finite are left out.
    double largest_rounding_error = 0.0;
    // |c| of the first coordinate, in point order, with that error.
    double at_magnitude = 0.0;
};

} // namespace cloudthin
