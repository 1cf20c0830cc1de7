/*
 * Holds one anonymous mapping of whole pages and remembers the exact byte count asked for beside
 * it. Changes of length go through resize, which maps, moves or unmaps; move assignment and
 * destruction use it to let the range go. A null pointer with both sizes 0 is the empty state.
 */
#include "common/mapped_memory.hpp"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace cloudthin {
namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t huge_page = std::size_t{2} << 20;

// Rounds up: 0 stays 0, 1 becomes 4096 and 4097 becomes 8192. The check comes first because the
// addition would wrap near the top of the range.
std::size_t whole_pages(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - page)
        throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

// Only a hint: a large range filled with huge pages takes far fewer page faults.
void* ask_for_huge_pages(void* data, std::size_t bytes) {
    if (bytes >= huge_page)
        ::madvise(data, bytes, MADV_HUGEPAGE);
    return data;
}

} // namespace

namespace detail {

void* map_pages(std::size_t bytes) {
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return ask_for_huge_pages(pages, bytes);
}

void* remap_pages(void* pages, std::size_t old_bytes, std::size_t new_bytes) {
    void* moved = ::mremap(pages, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    return ask_for_huge_pages(moved, new_bytes);
}

void unmap_pages(void* pages, std::size_t bytes) noexcept { ::munmap(pages, bytes); }

} // namespace detail

mapped_memory::mapped_memory(mapped_memory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

mapped_memory& mapped_memory::operator=(mapped_memory&& other) noexcept {
    if (this != &other) {
        // Releases the range held so far before its pointer is overwritten; a target of 0 cannot
        // throw, which noexcept depends on.
        resize(0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

mapped_memory::~mapped_memory() { resize(0); }

void mapped_memory::resize(std::size_t bytes) {
    const std::size_t wanted = whole_pages(bytes);
    if (wanted == mapped_) {
        size_ = bytes;
        return;
    }
    if (wanted == 0) {
        detail::unmap_pages(data_, mapped_);
        data_ = nullptr;
        size_ = mapped_ = 0;
        return;
    }
    // The members change only after the call returns, so when it throws the old range and sizes
    // still hold.
    data_ = mapped_ == 0 ? detail::map_pages(wanted) : detail::remap_pages(data_, mapped_, wanted);
    size_ = bytes;
    mapped_ = wanted;
}

void mapped_memory::populate() noexcept {
    if (mapped_ > 0)
        ::madvise(data_, mapped_, MADV_POPULATE_WRITE);
}

void mapped_memory::discard(std::size_t from, std::size_t to) noexcept {
    // The start rounds up and the end down, so partly covered pages keep their bytes: with 16384
    // mapped, 5000 to 13000 drops only 8192 to 12287.
    const std::size_t first = (from + page - 1) / page * page;
    const std::size_t end = std::min(to, mapped_) / page * page;
    if (end > first)
        ::madvise(static_cast<char*>(data_) + first, end - first, MADV_DONTNEED);
}

} // namespace cloudthin
