/*
 * Measures the memory and file descriptors this process may use, and turns the memory budget into
 * a thread count for files out of core.
 */
#include "thinning/voxel/voxel_limits.hpp"

#include "common/available_cores.hpp"
#include "common/memory_budget.hpp"

#include <algorithm>
#include <sys/resource.h>

namespace cloudthin {

unsigned voxel_limits::file_threads() const {
    // At least 1, since the next step divides by it.
    const std::uint64_t per_thread = std::max<std::uint64_t>(tuning.budget_per_finishing_thread, 1);
    // A 1 GiB budget at 128 MiB a thread gives 8, if there are that many cores; a smaller budget
    // than one share still gives 1.
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(memory_budget / per_thread, 1, available_cores()));
}

voxel_limits voxel_limits_now(const std::string& spill_folder, phase_progress* progress) {
    voxel_limits limits;
    limits.progress = progress;
    limits.memory_budget = memory_budget();
    limits.remaining_memory = [] { return memory_budget(); };
    limits.spill_folder = spill_folder;
    // Half the descriptors the process may still open, the rest left to the reader and writer.
    struct rlimit files {};
    // A soft limit of 1024 gives 512 files.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        limits.max_spill_files =
            static_cast<std::size_t>(std::clamp<rlim_t>(files.rlim_cur / 2, 8, 1024));
    else
        limits.max_spill_files = 1024;
    return limits;
}

} // namespace cloudthin
