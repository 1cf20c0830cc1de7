#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/mapped_memory.hpp"

namespace cloudthin {

// Equal blocks of memory cut from large mapped chunks and used again once given back: the many
// small lists of points take pages the kernel provides in large pieces (huge pages where it
// can), and a list that empties leaves its blocks to the next, with no page touched anew.
class block_pool {
  public:
    explicit block_pool(std::size_t block_bytes) : block_bytes_(block_bytes) {}
    block_pool(const block_pool&) = delete;
    block_pool& operator=(const block_pool&) = delete;

    std::size_t block_bytes() const { return block_bytes_; }

    // Both may be called from several threads at once.
    void* take();
    void give(void* block);

    // Bytes of the chunks, in use or not.
    std::uint64_t reserved_bytes() const { return chunks_.size() * chunk_bytes; }

    // Gives the chunks back to the system once no block is in use.
    void trim();

  private:
    static constexpr std::size_t chunk_bytes = std::size_t{32} << 20;

    std::size_t block_bytes_;
    std::vector<mapped_memory> chunks_;
    std::size_t carved_ = chunk_bytes; // bytes of the last chunk handed out
    std::vector<void*> free_;
    std::mutex lock_;
};

} // namespace cloudthin
