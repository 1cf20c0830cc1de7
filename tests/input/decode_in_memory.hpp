#pragma once

#include "common/point_array_stream.hpp"
#include "input/read_las_points.hpp"

#include <span>

namespace cloudthin::testing {

// Every point of a LAS/LAZ file held in memory, read through the streaming reader.
inline point_array decode_in_memory(std::span<const std::byte> file, reader_options options = {}) {
    return collect_points(*read_las_points(memory_source(file), options));
}

} // namespace cloudthin::testing
