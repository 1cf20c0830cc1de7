#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace cloudthin {

struct point_xyz {
    double x;
    double y;
    double z;

    friend bool operator==(const point_xyz&, const point_xyz&) = default;
};

// Leaves elements uninitialised on resize: every producer of a point_array writes each row, and
// zero-filling hundreds of megabytes first would cost a full extra pass over memory.
template <class T> struct default_init_allocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = default_init_allocator<U>;
    };
    using std::allocator<T>::allocator;

    template <class U, class... Args> void construct(U* where, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(where)) U;
        else
            ::new (static_cast<void*>(where)) U(std::forward<Args>(args)...);
    }
};

// The cloud: rows of x, y, z in the input's real-world units, in record order (voxel order after
// voxel thinning).
using point_array = std::vector<point_xyz, default_init_allocator<point_xyz>>;

} // namespace cloudthin
