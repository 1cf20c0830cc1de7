/*
 * Takes the smaller of the hardware count, where 0 means unknown, and the affinity mask's count;
 * if the affinity call fails, the hardware count stands.
 */
#include "common/available_cores.hpp"

#include <sched.h>
#include <thread>

namespace cloudthin {

unsigned available_cores() {
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0 && (cores == 0 || static_cast<unsigned>(count) < cores))
            cores = static_cast<unsigned>(count);
    }
    return cores == 0 ? 1 : cores;
}

} // namespace cloudthin
