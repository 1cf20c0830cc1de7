#pragma once

#include "common/coordinate_transform.hpp"
#include "common/float32_rounding.hpp"
#include "common/point_array.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cloudthin {

// One stage of a conversion: yields its points block by block, in order, without holding the
// cloud. The reader is the first stage, each thinning operation pulls from the one before it, and
// the writer pulls from the last. The count is known before the first block is asked for, so the
// writer can put it in the header.
class point_stream {
  public:
    virtual ~point_stream() = default;

    // How many points the stream yields in all.
    virtual std::uint64_t size() const = 0;

    // The next block of points; empty once every point was yielded. The block stays valid until
    // the next call. Throws error when the points cannot be produced (damaged input, say).
    virtual std::span<const point_xyz> next() = 0;

    // Whether the points are made ahead on threads of the stream's own (LAZ chunks decoded on
    // every core), so that a stage that pulls them gains nothing by reading ahead itself.
    virtual bool made_ahead() const { return false; }

    // Whether the stream can make its points straight in a caller's memory (next_into), with no
    // block of its own between: a stage that copies every block anyway then saves the copy and
    // the block.
    virtual bool fills_buffers() const { return false; }

    // Only where fills_buffers(): makes the next points in `out`, as many as fit and are left,
    // and says how many (0 once every point was yielded). Throws as next() does. A stream is read
    // either this way or by next(), not both.
    virtual std::size_t next_into(std::span<point_xyz> out) {
        static_cast<void>(out);
        assert(fills_buffers() && "next_into on a stream that does not fill buffers");
        return 0;
    }

    // The integers and scales the points were made from, when every point is exactly
    // grid.apply(x, y, z) of three 32-bit integers (a LAS or LAZ file's records), so that a stage
    // may keep a point in 12 bytes instead of 24.
    virtual std::optional<coordinate_transform> grid() const { return std::nullopt; }

    // Where every coordinate the stream yields is already a float32's value (a stage asked to
    // keep its points in half the room because the output keeps only float32): what narrowing
    // the coordinates they were made from cost, for the writer to report in place of its own
    // narrowing, which costs nothing then. Known before the first block.
    virtual std::optional<float32_rounding> rounded_to_float32() const { return std::nullopt; }
};

} // namespace cloudthin
