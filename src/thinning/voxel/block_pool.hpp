#pragma once

#include "common/mapped_memory.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace cloudthin {

// Equal blocks of memory cut from large mapped chunks and used again once given back: the many
// small lists of points take pages the kernel provides in large pieces (huge pages where it
// can), and a list that empties leaves its blocks to the next, with no page touched anew.
//
// Fresh pages cost the kernel zeroing them at first touch, about as much as all the work done
// on them when the points mostly find voxels of their own. So once the pool has carved its
// first chunks, a thread of its own faults the next chunks in while this one is being filled: on
// a machine with a core to spare the zeroing leaves the thread that sorts the points. It keeps
// one chunk ready.
class block_pool {
  public:
    explicit block_pool(std::size_t block_bytes) : block_bytes_(block_bytes) {
        prepared_.reserve(max_prepared);
    }
    block_pool(const block_pool&) = delete;
    block_pool& operator=(const block_pool&) = delete;
    ~block_pool();

    std::size_t block_bytes() const { return block_bytes_; }

    // Both may be called from several threads at once.
    void* take();
    void give(void* block);

    // Bytes of the chunks, in use, free or prepared.
    std::uint64_t reserved_bytes() const;

    // Bytes of the chunks the pool would map to hand out `blocks` blocks more, the chunk it
    // prepares behind them included.
    std::uint64_t bytes_to_take(std::uint64_t blocks) const;

    // Gives the chunks back to the system once no block is in use, and prepares no more.
    void trim();

    // Gives the pages of the free blocks back to the system once more than `kept_bytes` of
    // free blocks hold theirs: when a cloud's points turn out to come back to their voxels, the
    // buckets carry their sums on and their points' blocks would otherwise stay with the
    // process to the end. The blocks stay in the pool, taken after those that kept their pages,
    // and no more chunks are prepared.
    void return_surplus_pages(std::size_t kept_bytes);

    // From now on the pages of free blocks go back to the system, those free now and those given
    // back later, and no more chunks are prepared: memory freed this way is what the kernel hands
    // out next, so the output's file pages take memory still warm instead of pages it must fetch
    // anew, which on a virtual machine cost several times a copy.
    void return_free_pages();

  private:
    static constexpr std::size_t chunk_bytes = std::size_t{32} << 20;

    void prepare_chunks();

    std::size_t block_bytes_;
    std::vector<mapped_memory> chunks_;
    std::size_t carved_ = chunk_bytes; // bytes of the last chunk handed out
    std::vector<void*> free_;
    std::vector<void*> without_pages_; // free blocks whose pages went back to the system
    mutable std::mutex lock_;

    // Blocks given back while returning pages, gathered so that neighbours go back in one call.
    static constexpr std::size_t page_bytes = 4096;
    static constexpr std::size_t blocks_to_return_at_once = 256;
    bool returning_ = false;
    std::vector<void*> to_return_;
    void return_pages(std::vector<void*>& blocks);

    // The next chunks, faulted in ahead by `preparer_` while `prepare_` holds. Their room is
    // reserved here: that thread allocates nothing from the heap, which would give it an
    // arena of its own, tens of megabytes of address space.
    static constexpr std::size_t max_prepared = 1;
    // Chunks are prepared once the pool took this many: a cloud whose points mostly fold into
    // voxels never needs more than a chunk or two, and a chunk prepared for it would only be
    // held all along (32 MiB at 0.4 m on a 100 M-point tile).
    static constexpr std::size_t chunks_before_preparing = 2;
    std::vector<mapped_memory> prepared_;
    bool wants_more() const;
    bool prepare_ = true;
    bool stopping_ = false;
    std::condition_variable wanted_;
    std::thread preparer_;
};

} // namespace cloudthin
