#include "thinning/voxel/block_pool.hpp"

namespace cloudthin {

void* block_pool::take() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!free_.empty()) {
        void* block = free_.back();
        free_.pop_back();
        return block;
    }
    if (carved_ + block_bytes_ > chunk_bytes) {
        chunks_.emplace_back(chunk_bytes);
        carved_ = 0;
    }
    void* block = static_cast<char*>(chunks_.back().data()) + carved_;
    carved_ += block_bytes_;
    return block;
}

void block_pool::give(void* block) {
    const std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(block);
}

void block_pool::trim() {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::size_t blocks_per_chunk = chunk_bytes / block_bytes_;
    const std::size_t carved_blocks =
        chunks_.empty() ? 0 : (chunks_.size() - 1) * blocks_per_chunk + carved_ / block_bytes_;
    if (free_.size() != carved_blocks)
        return;
    free_ = {};
    chunks_.clear();
    carved_ = chunk_bytes;
}

} // namespace cloudthin
