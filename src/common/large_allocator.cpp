#include "common/large_allocator.hpp"

#include <sys/mman.h>

namespace cloudthin::detail {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t mapping_threshold = std::size_t{1} << 20;

std::size_t mapping_size(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

} // namespace

void* allocate_large(std::size_t bytes) {
    if (bytes < mapping_threshold)
        return ::operator new(bytes);
    const std::size_t size = mapping_size(bytes);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(block, size, MADV_HUGEPAGE); // only a hint: failure leaves ordinary pages
    return block;
}

void deallocate_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr)
        return;
    if (bytes < mapping_threshold) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, mapping_size(bytes));
}

} // namespace cloudthin::detail
