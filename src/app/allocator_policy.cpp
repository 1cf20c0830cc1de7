#include "app/allocator_policy.hpp"

#include <malloc.h>

namespace cloudthin {

void set_allocator_policy() {
    // Only hints: an allocator that does not take them works as before.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // One heap for every thread. The threads allocate their buffers once and reuse them, so
    // they hardly ever contend for it, and a heap of a thread's own would reserve 64 MiB of
    // address space the moment the thread first allocates: under an address-space limit, when
    // that happened would decide whether the run fits.
    ::mallopt(M_ARENA_MAX, 1);
}

} // namespace cloudthin
