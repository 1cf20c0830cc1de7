#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace cloudthin {

namespace detail {
// Large blocks come straight from the kernel as mapped pages (see map_pages).
void* allocate_large(std::size_t bytes);
void deallocate_large(void* block, std::size_t bytes) noexcept;
} // namespace detail

// Allocator for big arrays of plain values. Elements are left uninitialised on resize (every
// producer writes each element, and zero-filling first would be a wasted pass over memory), and
// large blocks are backed by huge pages.
template <class T> struct large_allocator {
    using value_type = T;

    large_allocator() = default;
    template <class U> large_allocator(const large_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(detail::allocate_large(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        detail::deallocate_large(block, n * sizeof(T));
    }

    template <class U, class... Args> void construct(U* where, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(where)) U;
        else
            ::new (static_cast<void*>(where)) U(std::forward<Args>(args)...);
    }

    template <class U> friend bool operator==(const large_allocator&, const large_allocator<U>&) {
        return true;
    }
};

} // namespace cloudthin
