#include "thinning/voxel/spilled_bucket.hpp"

namespace cloudthin {

void spilled_bucket::append_batch(std::span<const point_xyz> points,
                                  std::span<const stored_point> stored, std::size_t first,
                                  std::size_t end) {
    if (stored.empty()) {
        append_points(points.subspan(first, end - first));
        return;
    }
    while (first < end) {
        std::size_t run = first;
        while (run < end && !point_grid::kept_aside(stored[run]))
            ++run;
        append_stored(stored.subspan(first, run - first));
        if (run == end)
            return;
        append_points(points.subspan(run, 1));
        first = run + 1;
    }
}

void spilled_bucket::append(kind holds, const std::optional<voxel_key_layout>& layout,
                            const void* data, std::size_t count, std::size_t record_bytes) {
    if (count == 0)
        return;
    const bool same_kind = !stretches_.empty() && stretches_.back().holds == holds &&
                           stretches_.back().layout == layout;
    if (!same_kind) {
        flush();
        stretches_.push_back({holds, layout, file_.size(), 0});
    }
    stretches_.back().count += count;
    if (holds == kind::sums) {
        sums_count_ += count;
        loaded_bytes_ += count * record_bytes;
    } else {
        point_count_ += count;
        loaded_bytes_ += count * sizeof(point_xyz);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t size = count * record_bytes;
    // Records that come a few at a time are held back until there are enough for one write.
    if (pending_.size() + size > hold_back_bytes)
        flush();
    if (size >= hold_back_bytes) {
        file_.append(bytes, size);
        return;
    }
    pending_.insert(pending_.end(), bytes, bytes + size);
}

void spilled_bucket::flush() {
    if (pending_.empty())
        return;
    file_.append(pending_.data(), pending_.size());
    pending_.clear();
}

} // namespace cloudthin
