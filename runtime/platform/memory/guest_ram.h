// Guest RAM with write watching: one reserved range, committed at its start,
// whose written 4 KiB pages can be queried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>

namespace qel {

// Reserves max(size, 512 MiB), commits `size` bytes read-write and zero at the
// base, and watches writes: through the kernel's write tracking where it is
// offered and `kernel_write_tracking` allows it, else by comparing all of it.
// Throws std::bad_alloc on failure.
void* qel_guest_ram_allocate(size_t size, bool kernel_write_tracking = true);
void qel_guest_ram_release(void* base);
// Whether the kernel tracks the writes of the guest RAM at `base`, so the
// written-page query compares only the pages it saw written.
bool qel_guest_ram_kernel_tracked(const void* base);
// Sets [start, start + size) to zero. Inside a committed guest RAM range the
// whole pages are handed back to the kernel instead of written, so a cleared
// page costs nothing until the guest touches it; the written-page query
// reports the pages whose contents this changed, as after any other write.
void qel_guest_ram_zero(void* start, size_t size);

template <class T>
struct GuestRamAllocator {
    using value_type = T;
    GuestRamAllocator() = default;
    template <class U>
    GuestRamAllocator(const GuestRamAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(qel_guest_ram_allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t) { qel_guest_ram_release(p); }
    // RAM is zero already; skip value-initialisation of the vector's elements.
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) > 0) ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const GuestRamAllocator<U>&) const { return true; }
};

// The per-user data folder (TolvaneAK under the user's data home); empty when
// no home can be found. Not created here.
std::filesystem::path user_data_path();

}  // namespace qel

extern "C" {
// Pages of [base, base+size) written since the previous call, ascending; -1 on
// failure or when the count reaches `capacity` (at most 32,768).
int64_t qel_guest_ram_written_pages(void* base, size_t size, int32_t* pages, int64_t capacity);
}
