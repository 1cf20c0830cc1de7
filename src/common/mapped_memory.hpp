#pragma once

#include <cstddef>

namespace cloudthin {

namespace detail {
// Anonymous zero-filled pages straight from the kernel, with transparent huge pages requested
// for large ranges: first touching hundreds of megabytes in 4 KiB pages costs several times the
// work done on them. Sizes are whole pages; failures throw std::bad_alloc.
void* map_pages(std::size_t bytes);
void* remap_pages(void* pages, std::size_t old_bytes, std::size_t new_bytes);
void unmap_pages(void* pages, std::size_t bytes) noexcept;
} // namespace detail

// Zero-filled anonymous memory that grows and shrinks in place of a copy: the kernel moves the
// pages to a larger range, and only pages that were written count as resident.
class mapped_memory {
  public:
    mapped_memory() = default;
    explicit mapped_memory(std::size_t bytes) { resize(bytes); }
    mapped_memory(mapped_memory&& other) noexcept;
    mapped_memory& operator=(mapped_memory&& other) noexcept;
    ~mapped_memory();

    // Keeps the first min(old, new) bytes; memory never written before reads as zero. Throws
    // std::bad_alloc when the system has no room.
    void resize(std::size_t bytes);

    // Faults every page in now, so that first writes later cost no page fault; only a hint,
    // which does nothing where the system cannot do it.
    void populate() noexcept;

    // Gives the whole pages inside bytes `from` .. `to` - 1 back to the system; they read as
    // zero afterwards.
    void discard(std::size_t from, std::size_t to) noexcept;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void* data_ = nullptr;
    std::size_t size_ = 0;   // as asked for
    std::size_t mapped_ = 0; // whole pages
};

} // namespace cloudthin
