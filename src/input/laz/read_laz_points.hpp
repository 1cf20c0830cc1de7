#pragma once

#include "common/point_stream.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"
#include "input/laz/laszip_vlr.hpp"

#include <cstddef>
#include <memory>

namespace cloudthin::laz {

// The points of a LAZ file as a stream, chunks decoded ahead on up to `threads` threads (0: on
// the caller's thread), `block_points` at a time. Reads and checks the chunk table before
// returning; throws error for damaged or unsupported data, from next() when it lies in the chunks.
std::unique_ptr<point_stream> read_laz_points(std::unique_ptr<byte_source> file,
                                              const las_header& header, laszip_info info,
                                              unsigned threads, std::size_t block_points);

} // namespace cloudthin::laz
