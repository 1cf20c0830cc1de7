/*
 * Keeps a bucket's records in a file as a list of stretches, each of one kind and one key layout.
 * Appended records gather in `pending_` until a flush writes them, while the stretch counts grow
 * at once. Reading goes through `point_pieces` and then `read_piece`, which looks only in the
 * file, so held-back bytes must be flushed first.
 */
#include "thinning/voxel/spilled_bucket.hpp"

#include <memory>

namespace cloudthin {

void spilled_bucket::append_batch(std::span<const point_xyz> points,
                                  std::span<const stored_point> stored, std::size_t first,
                                  std::size_t end) {
    if (stored.empty()) {
        append_points(points.subspan(first, end - first));
        return;
    }
    // Runs of stored points and runs of points kept aside, in turn.
    while (first < end) {
        // With only point 2 of 0..4 kept aside, this writes stored 0..1, whole point 2, then
        // stored 3..4. The first run is empty when the range begins with a kept-aside point.
        std::size_t run = first;
        while (run < end && !point_grid::kept_aside(stored[run]))
            ++run;
        append_stored(stored.subspan(first, run - first));
        first = run;
        while (run < end && point_grid::kept_aside(stored[run]))
            ++run;
        append_points(points.subspan(first, run - first));
        first = run;
    }
}

void spilled_bucket::append(kind holds, const std::optional<voxel_key_layout>& layout,
                            const void* data, std::size_t count, std::size_t record_bytes) {
    if (count == 0)
        return;
    const bool same_kind = !stretches_.empty() && stretches_.back().holds == holds &&
                           stretches_.back().layout == layout;
    if (!same_kind) {
        // The old stretch's held-back bytes must land first, or `file_.size()` would not be where
        // the new stretch starts.
        flush();
        stretches_.push_back({holds, layout, file_.size(), 0});
    }
    stretches_.back().count += count;
    if (holds == kind::sums) {
        sums_count_ += count;
        loaded_bytes_ += count * record_bytes;
    } else {
        point_count_ += count;
        // Counts the size after reading: a 12-byte stored point becomes 24 bytes of coordinates.
        loaded_bytes_ += count * sizeof(point_xyz);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t size = count * record_bytes;
    // Records that come a few at a time are held back until there are enough for one write.
    if (pending_.size() + size > hold_back_bytes)
        flush();
    // `pending_` is empty here, so writing directly keeps the order.
    if (size >= hold_back_bytes) {
        file_.append(bytes, size);
        return;
    }
    pending_.insert(pending_.end(), bytes, bytes + size);
}

std::vector<spilled_bucket::piece_of_points> spilled_bucket::point_pieces() const {
    constexpr std::size_t records_a_piece = std::size_t{1} << 16;
    std::vector<piece_of_points> pieces;
    std::size_t at = 0;
    for (const stretch& s : stretches_) {
        if (s.holds == kind::sums)
            continue;
        for (std::uint64_t first = 0; first < s.count; first += records_a_piece) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(records_a_piece, s.count - first));
            // A stretch of 150000 points gives pieces of 65536, 65536 and 18928. `at` runs on
            // across stretches, and the pointer into `stretches_` holds only until another stretch
            // is added.
            pieces.push_back({&s, first, n, at});
            at += n;
        }
    }
    return pieces;
}

void spilled_bucket::read_piece(const piece_of_points& part, point_xyz* out) const {
    const stretch& s = *part.from;
    if (s.holds == kind::points) {
        file_.read(s.offset + part.first * sizeof(point_xyz), out, part.count * sizeof(point_xyz));
        return;
    }
    // Overwritten whole by the read: not cleared first.
    const auto stored = std::make_unique_for_overwrite<stored_point[]>(part.count);
    file_.read(s.offset + part.first * sizeof(stored_point), stored.get(),
               part.count * sizeof(stored_point));
    // No check for the aside mark: `append_batch` sends marked points to `append_points`.
    for (std::size_t i = 0; i < part.count; ++i)
        out[i] = grid_.apply(stored[i].x, stored[i].y, stored[i].z);
}

void spilled_bucket::flush() {
    if (pending_.empty())
        return;
    file_.append(pending_.data(), pending_.size());
    pending_.clear();
}

} // namespace cloudthin
