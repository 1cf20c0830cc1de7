#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "thinning/voxel/block_pool.hpp"
#include "thinning/voxel/voxel_records.hpp"

namespace cloudthin {

// Point records in input order, kept in blocks of a fixed size from a pool shared by many lists,
// so that they grow side by side without reserving room ahead: a list wastes at most the rest of
// its last block.
template <class key_t> class point_blocks {
  public:
    using record = point_record<key_t>;
    static constexpr std::size_t block_records = 1024;
    static constexpr std::size_t block_bytes = block_records * sizeof(record);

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

    void push_back(const record& r) {
        if (size_ == blocks_.size() * block_records)
            blocks_.push_back(static_cast<record*>(pool_->take()));
        blocks_.back()[size_ % block_records] = r;
        ++size_;
    }

    const record& operator[](std::uint64_t i) const {
        return blocks_[static_cast<std::size_t>(i / block_records)][i % block_records];
    }
    record& operator[](std::uint64_t i) {
        return blocks_[static_cast<std::size_t>(i / block_records)][i % block_records];
    }

    // Block b's records: block_records of them, fewer in the last block.
    const record* block(std::size_t b) const { return blocks_[b]; }
    std::size_t records_in_block(std::size_t b) const {
        return b + 1 < blocks_.size() ? block_records
                                      : static_cast<std::size_t>(size_ - b * block_records);
    }

    // Gives the blocks back to the pool.
    void clear() {
        for (record* b : blocks_)
            pool_->give(b);
        blocks_.clear();
        size_ = 0;
    }

  private:
    block_pool* pool_ = nullptr;
    std::vector<record*> blocks_;
    std::uint64_t size_ = 0;
};

} // namespace cloudthin
