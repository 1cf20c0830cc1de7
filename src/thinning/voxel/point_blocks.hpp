#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "thinning/voxel/voxel_records.hpp"

namespace cloudthin {

// Point records in input order, kept in blocks of a fixed size so that many lists can grow side
// by side without reserving room ahead: a list wastes at most the rest of its last block.
template <class key_t> class point_blocks {
  public:
    using record = point_record<key_t>;
    static constexpr std::size_t block_records = 1024;
    static constexpr std::size_t block_bytes = block_records * sizeof(record);

    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t block_count() const { return blocks_.size(); }

    void push_back(const record& r) {
        if (size_ == blocks_.size() * block_records)
            blocks_.push_back(std::make_unique_for_overwrite<record[]>(block_records));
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
    const record* block(std::size_t b) const { return blocks_[b].get(); }
    std::size_t records_in_block(std::size_t b) const {
        return b + 1 < blocks_.size() ? block_records
                                      : static_cast<std::size_t>(size_ - b * block_records);
    }

    void clear() {
        blocks_.clear();
        size_ = 0;
    }

  private:
    std::vector<std::unique_ptr<record[]>> blocks_;
    std::uint64_t size_ = 0;
};

} // namespace cloudthin
