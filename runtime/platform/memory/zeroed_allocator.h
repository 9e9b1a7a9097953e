// An allocator for large buffers that start all zero: a vector of n
// value-initialised elements takes its storage from calloc, which hands out
// fresh pages that the kernel has already cleared, and writes nothing into
// it. Pages a run never touches are never faulted in, so a 4 MiB memory the
// run does not use costs no start-up time.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace qel {

template <typename T>
struct ZeroedAllocator {
    static_assert(std::is_trivial_v<T>, "only trivial elements are left as calloc gave them");
    using value_type = T;

    ZeroedAllocator() noexcept = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 0) n = 1;
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    // Value initialisation leaves calloc's zeros; any other construction
    // (copies, fills with a value) writes as usual.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace qel
