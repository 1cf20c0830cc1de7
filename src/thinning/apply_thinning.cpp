#include "thinning/apply_thinning.hpp"

#include <ostream>

namespace cloudthin {

point_array apply_thinning(point_array points, const run_options&, std::ostream& report) {
    report << "未启用抽稀\n";
    return points;
}

} // namespace cloudthin
