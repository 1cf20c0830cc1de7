#pragma once

#include <cstddef>
#include <span>

#include "common/point_array.hpp"
#include "pcd/output_file.hpp"

namespace cloudthin {

// Turns one block of points into bytes at `out`; returns the end of what it wrote.
using block_formatter = char* (*)(std::span<const point_xyz> block, char* out);

struct block_plan {
    std::size_t points_per_block;
    std::size_t max_bytes_per_point; // what block_formatter may write for one point, at most
};

// The number of threads the writers use: two when the process may run on two cores or more.
unsigned writer_thread_count();

// Formats consecutive blocks of `points` with `format_block` on `thread_count` threads (the
// calling thread is one of them) and writes the blocks to `file` in point order. Each thread
// writes its own block when its turn comes, so one formats while another writes. Rethrows the
// first write failure after all threads have stopped.
void write_points_in_blocks(output_file& file, std::span<const point_xyz> points, block_plan plan,
                            block_formatter format_block, unsigned thread_count);

} // namespace cloudthin
