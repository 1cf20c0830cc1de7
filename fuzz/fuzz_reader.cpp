// Any byte string given to the reader either decodes or fails with cloudthin::error.
#include "common/error.hpp"
#include "common/point_array_stream.hpp"
#include "input/byte_source.hpp"
#include "input/read_las_points.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    try {
        // One worker or two, so that errors raised on worker threads are fuzzed as well, and
        // small blocks, so that chunks are handed on in several pieces.
        const cloudthin::reader_options options{1 + static_cast<unsigned>(size % 2),
                                                1 + size % 1000};
        (void)cloudthin::collect_points(
            *cloudthin::read_las_points(cloudthin::memory_source(file), options));
    } catch (const cloudthin::error&) {
    }
    return 0;
}
