#pragma once

namespace cloudthin {

// Lets the allocator keep freed arrays of up to 32 MiB in the heap for the next ones, rather than
// handing each back to the kernel and taking fresh, zero-filled pages again: voxel thinning
// allocates and frees many such arrays, and on some machines a fresh page costs more than the
// work done on it. Up to 256 MiB of freed memory at the top of the heap stays with the process;
// voxel thinning gives what the heap holds free back as it goes.
void set_allocator_policy();

} // namespace cloudthin
