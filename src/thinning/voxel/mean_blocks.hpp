#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/point_array.hpp"
#include "thinning/voxel/block_pool.hpp"

namespace cloudthin {

// Means in order, in blocks of a pool: blocks that held points a moment ago hold the means of
// their voxels next.
class mean_blocks {
  public:
    explicit mean_blocks(block_pool& pool)
        : pool_(&pool), per_block_(pool.block_bytes() / sizeof(point_xyz)) {}
    mean_blocks(mean_blocks&&) noexcept = default;
    mean_blocks& operator=(mean_blocks&&) noexcept = default;
    ~mean_blocks();

    std::uint64_t size() const { return size_; }

    void push_back(const point_xyz& mean) {
        if (size_ == blocks_.size() * per_block_)
            blocks_.push_back(static_cast<point_xyz*>(pool_->take()));
        blocks_.back()[size_ % per_block_] = mean;
        ++size_;
    }

    // The means from number `at` to the end of its block.
    std::span<const point_xyz> block_at(std::uint64_t at) const {
        const auto b = static_cast<std::size_t>(at / per_block_);
        const auto first = static_cast<std::size_t>(at % per_block_);
        const std::size_t end =
            b + 1 < blocks_.size() ? per_block_ : static_cast<std::size_t>(size_ - b * per_block_);
        return {blocks_[b] + first, end - first};
    }

  private:
    block_pool* pool_;
    std::size_t per_block_;
    std::vector<point_xyz*> blocks_;
    std::uint64_t size_ = 0;
};

} // namespace cloudthin
