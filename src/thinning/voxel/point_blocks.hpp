#pragma once

#include "common/float32_rounding.hpp"
#include "common/point_array.hpp"
#include "thinning/voxel/block_pool.hpp"
#include "thinning/voxel/point_grid.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace cloudthin {

// Items in order (a bucket's points as it got them, or its means), kept in blocks of a fixed
// size from a pool shared by many lists, so that they grow side by side without reserving room
// ahead: a list wastes at most the rest of its last block.
template <class item> class block_list {
  public:
    static constexpr std::size_t block_bytes = 24 << 10;
    static constexpr std::size_t block_points = block_bytes / sizeof(item);
    static_assert(block_points * sizeof(item) == block_bytes);

    block_list() = default;
    explicit block_list(block_pool* pool) : pool_(pool) {}
    block_list(block_list&& other) noexcept
        : pool_(other.pool_), blocks_(std::move(other.blocks_)),
          size_(std::exchange(other.size_, 0)) {
        other.blocks_.clear();
    }
    block_list& operator=(block_list&& other) noexcept {
        if (this != &other) {
            clear();
            pool_ = other.pool_;
            blocks_ = std::move(other.blocks_);
            other.blocks_.clear();
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~block_list() { clear(); }

    std::uint64_t size() const { return size_; }
    std::size_t block_count() const { return blocks_.size(); }

    void push_back(const item& p) {
        if (size_ == blocks_.size() * block_points)
            blocks_.push_back(static_cast<item*>(pool_->take()));
        blocks_.back()[size_ % block_points] = p;
        ++size_;
    }

    void append(const item* from, std::size_t count) {
        while (count > 0) {
            if (size_ == blocks_.size() * block_points)
                blocks_.push_back(static_cast<item*>(pool_->take()));
            const auto at = static_cast<std::size_t>(size_ % block_points);
            const std::size_t n = std::min(count, block_points - at);
            std::memcpy(blocks_.back() + at, from, n * sizeof(item));
            from += n;
            count -= n;
            size_ += n;
        }
    }

    const item& operator[](std::uint64_t i) const {
        return blocks_[static_cast<std::size_t>(i / block_points)][i % block_points];
    }
    item& operator[](std::uint64_t i) {
        return blocks_[static_cast<std::size_t>(i / block_points)][i % block_points];
    }

    // The points from number `first` to the end of its block.
    std::span<const item> block_from(std::uint64_t first) const {
        const auto b = static_cast<std::size_t>(first / block_points);
        const auto at = static_cast<std::size_t>(first % block_points);
        return {blocks_[b] + at, points_in_block(b) - at};
    }

    // Block b's points: block_points of them, fewer in the last block.
    const item* block(std::size_t b) const { return blocks_[b]; }
    std::size_t points_in_block(std::size_t b) const {
        return b + 1 < blocks_.size() ? block_points
                                      : static_cast<std::size_t>(size_ - b * block_points);
    }

    // Gives the blocks back to the pool.
    void clear() {
        for (item* b : blocks_)
            pool_->give(b);
        blocks_.clear();
        size_ = 0;
    }

  private:
    block_pool* pool_ = nullptr;
    std::vector<item*> blocks_;
    std::uint64_t size_ = 0;
};

// A bucket's points since its sums, in input order.
using point_blocks = block_list<stored_point>;
// A finished bucket's means, in key order.
using mean_blocks = block_list<point_xyz>;
// The same narrowed to float32, for an output that keeps no more.
struct float_mean {
    float x;
    float y;
    float z;
};
using float_mean_blocks = block_list<float_mean>;

inline point_xyz widened(const float_mean& m) { return {m.x, m.y, m.z}; }

// A mean narrowed to float32, its x, y and z noted in that order in what narrowing cost.
inline float_mean narrowed(const point_xyz& p, float32_rounding& rounding) {
    return {rounding.narrow(p.x), rounding.narrow(p.y), rounding.narrow(p.z)};
}

// A bucket's points as coordinates, given back through the grid they were stored under.
struct grid_points {
    const point_blocks& stored;
    const point_grid& grid;

    point_xyz operator[](std::uint64_t i) const { return grid.point(stored[i]); }
    const void* address(std::uint64_t i) const { return &stored[i]; }
};

} // namespace cloudthin
