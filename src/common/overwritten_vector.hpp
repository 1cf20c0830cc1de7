#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace cloudthin {

// An allocator whose vectors grow by resize() without zero-filling the new elements: for arrays
// of plain records that are written whole before they are read, where clearing them first is a
// pass over memory for nothing.
template <class T> struct no_fill_allocator : std::allocator<T> {
    static_assert(std::is_trivially_default_constructible_v<T>);
    template <class U> struct rebind { using other = no_fill_allocator<U>; };
    no_fill_allocator() = default;
    template <class U> no_fill_allocator(const no_fill_allocator<U>&) noexcept {}

    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <class T> using overwritten_vector = std::vector<T, no_fill_allocator<T>>;

} // namespace cloudthin
