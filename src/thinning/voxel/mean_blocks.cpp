/*
 * Hands a dying list's blocks back to its pool, which must outlive them.
 */
#include "thinning/voxel/mean_blocks.hpp"

namespace cloudthin {

mean_blocks::~mean_blocks() {
    // A moved-from list has no blocks left, so none goes back twice.
    for (point_xyz* b : blocks_)
        pool_->give(b);
}

} // namespace cloudthin
