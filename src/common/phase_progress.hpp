#pragma once

#include <cstdint>
#include <string_view>

namespace cloudthin {

// Where a long step that follows the reading (voxels finished after the cloud is read, say)
// tells how far it has come, so that a progress line can keep moving.
class phase_progress {
  public:
    virtual ~phase_progress() = default;

    // `done` of `total` pieces of the step named `phase` are finished.
    virtual void show(std::string_view phase, std::uint64_t done, std::uint64_t total) = 0;
};

} // namespace cloudthin
