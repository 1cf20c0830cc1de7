#include "thinning/voxel/spilled_bucket.hpp"

namespace cloudthin {

void spilled_bucket::append(bool sums, const std::optional<voxel_key_layout>& layout,
                            const void* data, std::size_t count, std::size_t record_bytes) {
    if (count == 0)
        return;
    const bool same_kind =
        !stretches_.empty() && stretches_.back().sums == sums && stretches_.back().layout == layout;
    if (!same_kind) {
        flush();
        stretches_.push_back({sums, layout, file_.size(), 0});
    }
    stretches_.back().count += count;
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

std::uint64_t spilled_bucket::count(bool sums) const {
    std::uint64_t n = 0;
    for (const stretch& s : stretches_)
        if (s.sums == sums)
            n += s.count;
    return n;
}

} // namespace cloudthin
