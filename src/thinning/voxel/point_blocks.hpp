#pragma once

#include "common/point_array.hpp"
#include "thinning/voxel/block_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace cloudthin {

// Points in input order, kept in blocks of a fixed size from a pool shared by many lists,
// so that they grow side by side without reserving room ahead: a list wastes at most the rest of
// its last block.
class point_blocks {
  public:
    static constexpr std::size_t block_points = 1024;
    static constexpr std::size_t block_bytes = block_points * sizeof(point_xyz);

    point_blocks() = default;
    explicit point_blocks(block_pool* pool) : pool_(pool) {}
    point_blocks(point_blocks&& other) noexcept
        : pool_(other.pool_), blocks_(std::move(other.blocks_)),
          size_(std::exchange(other.size_, 0)) {
        other.blocks_.clear();
    }
    point_blocks& operator=(point_blocks&& other) noexcept {
        if (this != &other) {
            clear();
            pool_ = other.pool_;
            blocks_ = std::move(other.blocks_);
            other.blocks_.clear();
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~point_blocks() { clear(); }

    std::uint64_t size() const { return size_; }
    std::size_t block_count() const { return blocks_.size(); }

    void push_back(const point_xyz& p) {
        if (size_ == blocks_.size() * block_points)
            blocks_.push_back(static_cast<point_xyz*>(pool_->take()));
        blocks_.back()[size_ % block_points] = p;
        ++size_;
    }

    void append(const point_xyz* from, std::size_t count) {
        while (count > 0) {
            if (size_ == blocks_.size() * block_points)
                blocks_.push_back(static_cast<point_xyz*>(pool_->take()));
            const auto at = static_cast<std::size_t>(size_ % block_points);
            const std::size_t n = std::min(count, block_points - at);
            std::memcpy(blocks_.back() + at, from, n * sizeof(point_xyz));
            from += n;
            count -= n;
            size_ += n;
        }
    }

    const point_xyz& operator[](std::uint64_t i) const {
        return blocks_[static_cast<std::size_t>(i / block_points)][i % block_points];
    }
    point_xyz& operator[](std::uint64_t i) {
        return blocks_[static_cast<std::size_t>(i / block_points)][i % block_points];
    }

    // The points from number `first` to the end of its block.
    std::span<const point_xyz> block_from(std::uint64_t first) const {
        const auto b = static_cast<std::size_t>(first / block_points);
        const auto at = static_cast<std::size_t>(first % block_points);
        return {blocks_[b] + at, points_in_block(b) - at};
    }

    // Block b's points: block_points of them, fewer in the last block.
    const point_xyz* block(std::size_t b) const { return blocks_[b]; }
    std::size_t points_in_block(std::size_t b) const {
        return b + 1 < blocks_.size() ? block_points
                                      : static_cast<std::size_t>(size_ - b * block_points);
    }

    // Gives the blocks back to the pool.
    void clear() {
        for (point_xyz* b : blocks_)
            pool_->give(b);
        blocks_.clear();
        size_ = 0;
    }

  private:
    block_pool* pool_ = nullptr;
    std::vector<point_xyz*> blocks_;
    std::uint64_t size_ = 0;
};

} // namespace cloudthin
