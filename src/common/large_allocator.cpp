/*
 * Sends blocks under 1 MiB to operator new and larger ones to mapped pages. Freeing chooses the
 * route again from `bytes`, so it must be given the size that was allocated.
 */
#include "common/large_allocator.hpp"

#include "common/mapped_memory.hpp"

namespace cloudthin::detail {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t mapping_threshold = std::size_t{1} << 20;

// Rounds up to whole 2 MiB pages: 3 MiB becomes 4 MiB.
std::size_t mapping_size(std::size_t bytes) {
    return (bytes + huge_page - 1) / huge_page * huge_page;
}

} // namespace

void* allocate_large(std::size_t bytes) {
    if (bytes < mapping_threshold)
        return ::operator new(bytes);
    return map_pages(mapping_size(bytes));
}

void deallocate_large(void* block, std::size_t bytes) noexcept {
    if (block == nullptr)
        return;
    if (bytes < mapping_threshold) {
        ::operator delete(block);
        return;
    }
    unmap_pages(block, mapping_size(bytes));
}

} // namespace cloudthin::detail
