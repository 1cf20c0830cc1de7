/*
 * Hands out blocks from the free lists first and carves new ones from the last chunk only when
 * both lists are empty. A chunk that is used up is replaced by the prepared one if it is there,
 * else by one mapped on the spot, and the preparing thread is woken to make the next. One mutex
 * guards the lists, the chunks and the flags. Once preparing is switched off it stays off.
 */
#include "thinning/voxel/block_pool.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <system_error>
#include <utility>

namespace cloudthin {

block_pool::~block_pool() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so the preparing thread cannot miss it between testing its condition
        // and going to sleep.
        stopping_ = true;
    }
    wanted_.notify_all();
    if (preparer_.joinable())
        preparer_.join();
}

void* block_pool::take() {
    const std::lock_guard<std::mutex> hold(lock_);
    // Blocks that still have their pages go first, as the others must be faulted in again.
    for (std::vector<void*>* blocks : {&free_, &without_pages_}) {
        if (!blocks->empty()) {
            void* block = blocks->back();
            blocks->pop_back();
            return block;
        }
    }
    // With no chunk yet, carved_ equals chunk_bytes, so the first call comes here too. A tail too
    // short for a block stays unused.
    if (carved_ + block_bytes_ > chunk_bytes) {
        if (!prepared_.empty()) {
            chunks_.push_back(std::move(prepared_.front()));
            prepared_.erase(prepared_.begin());
        } else {
            chunks_.emplace_back(chunk_bytes);
        }
        carved_ = 0;
        if (prepare_ && !preparer_.joinable() && chunks_.size() >= chunks_before_preparing) {
            try {
                preparer_ = std::thread([this] { prepare_chunks(); });
            } catch (const std::system_error&) {
                prepare_ = false; // the pages are faulted in as they are written
            }
        }
        wanted_.notify_one();
    }
    void* block = static_cast<char*>(chunks_.back().data()) + carved_;
    carved_ += block_bytes_;
    return block;
}

void block_pool::give(void* block) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!returning_) {
        free_.push_back(block);
        return;
    }
    // A block waiting here is not handed out again until the batch is full and its pages have gone
    // back.
    to_return_.push_back(block);
    if (to_return_.size() == blocks_to_return_at_once) {
        return_pages(to_return_);
        free_.insert(free_.end(), to_return_.begin(), to_return_.end());
        to_return_.clear();
    }
}

void block_pool::return_free_pages() {
    const std::lock_guard<std::mutex> hold(lock_);
    prepare_ = false;
    prepared_.clear();
    returning_ = true;
    to_return_.reserve(blocks_to_return_at_once);
    return_pages(free_);
    // No free block has kept its pages now, so the two lists need no telling apart.
    free_.insert(free_.end(), without_pages_.begin(), without_pages_.end());
    without_pages_ = {};
}

void block_pool::return_surplus_pages(std::size_t kept_bytes) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (returning_ || free_.size() * block_bytes_ <= kept_bytes)
        return;
    // A cloud whose points fold into the voxels they had needs few blocks it has not had:
    // no chunk is kept faulted in ahead any more.
    prepare_ = false;
    prepared_.clear();
    return_pages(free_);
    without_pages_.insert(without_pages_.end(), free_.begin(), free_.end());
    free_.clear();
}

// The blocks stay usable: their pages come back zeroed when written again.
void block_pool::return_pages(std::vector<void*>& blocks) {
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 0; i < blocks.size();) {
        char* const first = static_cast<char*>(blocks[i]);
        char* end = first + block_bytes_;
        for (++i; i < blocks.size() && blocks[i] == end; ++i)
            end += block_bytes_;
        // Only whole pages inside the run: the blocks at its ends may share theirs.
        const auto page_start =
            (reinterpret_cast<std::uintptr_t>(first) + page_bytes - 1) / page_bytes * page_bytes;
        const auto page_end = reinterpret_cast<std::uintptr_t>(end) / page_bytes * page_bytes;
        // A run inside one page has no whole page to return: bytes 100 to 1100 round to a start of
        // 4096 and an end of 0, and the unsigned difference would wrap.
        if (page_end > page_start)
            ::madvise(reinterpret_cast<void*>(page_start), page_end - page_start, MADV_DONTNEED);
    }
}

// A chunk the preparing thread is still faulting in is not counted until it joins prepared_.
std::uint64_t block_pool::reserved_bytes() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return (chunks_.size() + prepared_.size()) * std::uint64_t{chunk_bytes};
}

std::uint64_t block_pool::bytes_to_take(std::uint64_t blocks) const {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t per_chunk = chunk_bytes / block_bytes_;
    const std::uint64_t in_hand =
        free_.size() + without_pages_.size() + (chunk_bytes - carved_) / block_bytes_;
    if (blocks <= in_hand)
        return 0;
    const std::uint64_t ready = in_hand + prepared_.size() * per_chunk;
    // With 32 blocks to a chunk, 5 in hand and one chunk prepared, 37 are ready: asking for 40
    // maps one chunk for the missing 3, and one more if preparing is on.
    const std::uint64_t mapped = blocks > ready ? (blocks - ready + per_chunk - 1) / per_chunk : 0;
    return (mapped + (prepare_ ? 1 : 0)) * std::uint64_t{chunk_bytes};
}

void block_pool::trim() {
    const std::lock_guard<std::mutex> hold(lock_);
    prepare_ = false;
    prepared_.clear();
    const std::size_t blocks_per_chunk = chunk_bytes / block_bytes_;
    const std::size_t carved_blocks =
        chunks_.empty() ? 0 : (chunks_.size() - 1) * blocks_per_chunk + carved_ / block_bytes_;
    // Each chunk before the last was carved in full. If fewer blocks are free than were carved,
    // some may still be in use and the chunks must stay.
    if (free_.size() + without_pages_.size() != carved_blocks)
        return;
    free_ = {};
    without_pages_ = {};
    chunks_.clear();
    carved_ = chunk_bytes;
}

void block_pool::prepare_chunks() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wanted_.wait(hold, [this] { return stopping_ || wants_more(); });
        if (stopping_)
            return;
        // Faulting in a whole chunk takes long, so take() and give() can go on meanwhile.
        hold.unlock();
        std::optional<mapped_memory> chunk;
        try {
            chunk.emplace(chunk_bytes);
            chunk->populate();
        } catch (const std::bad_alloc&) {
            chunk.reset(); // left to take(), which reports it where it happens
        }
        hold.lock();
        // Preparing may have been switched off while the lock was released; the new chunk is then
        // dropped. A failed mapping switches it off as well, so the loop does not retry.
        if (!chunk || !prepare_) {
            prepare_ = prepare_ && chunk.has_value();
            continue;
        }
        prepared_.push_back(std::move(*chunk));
    }
}

bool block_pool::wants_more() const { return prepare_ && prepared_.size() < max_prepared; }

} // namespace cloudthin
