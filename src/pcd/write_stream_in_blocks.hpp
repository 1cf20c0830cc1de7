#pragma once

#include "common/point_stream.hpp"
#include "output/output_file.hpp"

#include <cstddef>
#include <functional>
#include <span>

namespace cloudthin {

// Turns consecutive points into bytes at `out`; returns the end of what it wrote.
using block_formatter = std::function<char*(std::span<const point_xyz> points, char* out)>;

struct block_plan {
    std::size_t points_per_block;    // points handed to one write
    std::size_t max_bytes_per_point; // what block_formatter may write for one point, at most
};

// The number of threads the ascii writer uses: two when the process may run on two cores or more.
unsigned writer_thread_count();

// Pulls every block of `points` on the calling thread and writes the bytes `format_block` makes
// of them to `file`, in point order, regrouped into writes of plan.points_per_block points
// whatever the size of the stream's blocks. On one thread the stream's blocks are formatted where
// they lie. On more, each write's points are copied into a job for one of `thread_count` threads
// (the calling thread is one of them), which formats it and writes it when its turn comes, so one
// formats while another writes; format_block is then called on several threads at once. Throws
// error when the stream yields fewer or more points than its size() (as soon as it is more), and
// rethrows a failure of the stream or of a write once every thread has stopped.
void write_stream_in_blocks(output_file& file, point_stream& points, block_plan plan,
                            const block_formatter& format_block, unsigned thread_count);

} // namespace cloudthin
