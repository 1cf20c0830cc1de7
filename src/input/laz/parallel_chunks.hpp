#pragma once

#include "common/coordinate_transform.hpp"
#include "common/point_stream.hpp"
#include "input/byte_source.hpp"
#include "input/laz/chunk_plan.hpp"
#include "input/laz/laszip_vlr.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cloudthin::laz {

// The points of the chunks of `plan`, decoded ahead on up to `threads` threads (one for chunks
// found in sequence, no more than there are chunks) and handed on in file order, `block_points`
// at a time. Each thread keeps at most a few blocks waiting, so memory does not depend on the
// chunks' sizes. A thread that cannot be started means one worker fewer; with `threads` 0, or
// none started, the chunks are decoded on the caller's thread in next(). next() throws the error
// of the lowest-numbered damaged chunk, once every point before it was given; the error of a
// chunk_damage names the chunk (chunk_failure).
// Destroying the stream stops and joins its threads.
std::unique_ptr<point_stream> stream_chunks(std::unique_ptr<byte_source> file, laszip_info info,
                                            const coordinate_transform& transform, chunk_plan plan,
                                            std::uint64_t point_count, unsigned threads,
                                            std::size_t block_points);

} // namespace cloudthin::laz
