#include "app/allocator_policy.hpp"

#include <malloc.h>

namespace cloudthin {

void set_allocator_policy() {
    // Only hints: an allocator that does not take them works as before.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace cloudthin
