// Any byte string given to the reader either decodes or fails with cloudthin::error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/error.hpp"
#include "input/read_las_points.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    try {
        // One worker or two, so that errors raised on worker threads are fuzzed as well.
        (void)cloudthin::decode_las_points(file, 1 + static_cast<unsigned>(size % 2));
    } catch (const cloudthin::error&) {
    }
    return 0;
}
