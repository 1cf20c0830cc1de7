#include "thinning/voxel/batch_reader.hpp"

#include "thinning/voxel/voxel_groups.hpp"

#include <algorithm>
#include <system_error>

namespace cloudthin {

batch_reader::batch_reader(point_stream& points, double voxel_size)
    : points_(points), voxel_size_(voxel_size), grid_(points.grid()) {
    // Sized here, so that the reading thread takes nothing from the heap for them.
    for (slot& s : slots_) {
        s.batch.made.reserve(voxel_groups::max_points);
        s.batch.coordinates.reserve(voxel_groups::max_points);
        s.batch.stored.reserve(voxel_groups::max_points);
    }
    // A stream made ahead on threads of its own already keeps every core busy: a reading thread
    // would only copy its points.
    if (points_.made_ahead()) {
        blocks_stay_ = true;
        return;
    }
    try {
        reader_ = std::thread([this] { read_ahead(); });
    } catch (const std::system_error&) {
        // next() makes each batch itself.
    }
}

batch_reader::~batch_reader() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

const voxel_batch* batch_reader::next() {
    std::unique_lock<std::mutex> hold(lock_);
    if (holding_) {
        slots_[(taken_ - 1) % slots_.size()].ready = false;
        holding_ = false;
        changed_.notify_all();
    }
    if (taken_ > 0 && slots_[(taken_ - 1) % slots_.size()].last)
        return nullptr;
    slot& s = slots_[taken_ % slots_.size()];
    if (reader_.joinable()) {
        changed_.wait(hold, [&] { return s.ready; });
    } else {
        hold.unlock();
        fill(s);
        hold.lock();
    }
    ++taken_;
    if (s.failure)
        std::rethrow_exception(s.failure); // the slot is marked last: nothing follows
    if (s.batch.points.empty())
        return nullptr;
    holding_ = true;
    return &s.batch;
}

void batch_reader::read_ahead() {
    for (std::size_t k = 0;; ++k) {
        slot& s = slots_[k % slots_.size()];
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || !s.ready; });
            if (stopping_)
                return;
        }
        // The slot is neither ready nor handed out: this thread alone uses it.
        const bool more = fill(s);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            s.ready = true;
        }
        changed_.notify_all();
        if (!more)
            return;
    }
}

bool batch_reader::fill(slot& s) {
    const std::span<const point_xyz>& batch = s.batch.points;
    try {
        const bool more = points_.fills_buffers() ? make_in_place(s.batch) : gather_blocks(s.batch);
        s.last = !more;
        if (!batch.empty()) {
            s.batch.coordinates.compute(batch, voxel_size_, batched_ + 1);
            s.batch.stored.clear();
            s.batch.aside.clear();
            if (storing_) {
                s.batch.stored.resize(batch.size());
                grid_.store(batch, s.batch.stored.data(), s.batch.aside);
            }
        }
        batched_ += batch.size();
    } catch (...) {
        s.failure = std::current_exception();
        s.last = true;
    }
    return !s.last;
}

bool batch_reader::make_in_place(voxel_batch& b) {
    constexpr std::size_t full = voxel_groups::max_points;
    std::vector<point_xyz>& batch = b.made;
    // The batch keeps its size from one fill to the next, so that its points are not cleared
    // before they are made.
    batch.resize(full);
    std::size_t filled = 0;
    bool more = true;
    while (filled < full && more) {
        const std::size_t made = points_.next_into(std::span<point_xyz>(batch).subspan(filled));
        more = made > 0;
        filled += made;
    }
    batch.resize(filled);
    b.points = batch;
    return more;
}

bool batch_reader::gather_blocks(voxel_batch& b) {
    constexpr std::size_t full = voxel_groups::max_points;
    std::vector<point_xyz>& batch = b.made;
    batch.clear();
    b.points = {};
    for (;;) {
        if (block_.empty()) {
            block_ = points_.next();
            if (block_.empty()) {
                b.points = batch;
                return false;
            }
        }
        // A large block makes batches of its own; small ones are gathered until one is full.
        const bool own_batch = batch.empty() && block_.size() >= full / 2;
        const std::size_t n = std::min(full - batch.size(), block_.size());
        if (own_batch && blocks_stay_) {
            // Without a thread reading ahead, the stream's next block is asked for only once
            // the engine is done with this batch: its points can stay where they are.
            b.points = block_.first(n);
            block_ = block_.subspan(n);
            return true;
        }
        batch.insert(batch.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(n));
        block_ = block_.subspan(n);
        if (own_batch || batch.size() == full) {
            b.points = batch;
            return true;
        }
    }
}

} // namespace cloudthin
