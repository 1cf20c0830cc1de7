#pragma once

#include "common/point_stream.hpp"
#include "input/byte_source.hpp"
#include "input/las_header.hpp"

#include <cstddef>
#include <memory>

namespace cloudthin {

// The uncompressed point records of a LAS file as a stream, `block_points` at a time, read in
// pieces of a few MiB. Throws error at once when the point area cannot hold the declared count.
std::unique_ptr<point_stream> read_las_records(std::unique_ptr<byte_source> file,
                                               const las_header& header, std::size_t block_points);

} // namespace cloudthin
