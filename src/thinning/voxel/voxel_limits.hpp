#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cloudthin {

// What voxel thinning may use: bytes of memory for its state, and where its temporary files go
// when the state does not fit, at most `max_spill_files` of them open at once.
struct voxel_limits {
    std::uint64_t memory_budget = 0;
    std::string spill_folder = ".";
    std::size_t max_spill_files = 256;
};

// The limits for this process as it runs now: the memory it may still use, and as many open
// files as its descriptor limit leaves room for.
voxel_limits voxel_limits_now(const std::string& spill_folder);

} // namespace cloudthin
