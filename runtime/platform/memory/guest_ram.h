// Guest RAM with write watching: one reserved range, committed at its start,
// whose written 4 KiB pages can be queried, and watched by any number of
// keepers of copies of it, each on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <vector>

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
// Before [start, start + size) is written over whole (a checkpoint's memory
// image going in): inside a guest RAM range whose writes the kernel tracks,
// where a quarter or more of the pages are protected still, the whole pages
// are made writable in one step instead of a fault each; they count as
// written for every watcher, as the writes would make them.
void qel_guest_ram_prepare_overwrite(void* start, size_t size);

// A watch of the writes to part of a committed guest RAM range, apart from
// every other watch and from the written-page query: each keeps its own set
// of the pages (4 KiB from the watched start) written since it last took
// them, whoever wrote them (this thread or another, the kernel, a clearing).
// A keeper of a copy of the memory uses one to bring the copy up to date by
// the pages written since, however many others watch the same memory.
class WrittenPageWatch {
public:
    WrittenPageWatch() = default;
    // Watches [base, base + size); `base` page-aligned. A range that is not
    // guest RAM is watched by nothing: every take reports it all.
    WrittenPageWatch(const void* base, size_t size);
    ~WrittenPageWatch();
    WrittenPageWatch(WrittenPageWatch&& other) noexcept;
    WrittenPageWatch& operator=(WrittenPageWatch&& other) noexcept;
    WrittenPageWatch(const WrittenPageWatch&) = delete;
    WrittenPageWatch& operator=(const WrittenPageWatch&) = delete;

    // Sets `pages` to one byte per page of the range, 1 where the page was
    // written since the last take (or since the watch began), and starts the
    // count afresh. False when the writes are not known (no kernel tracking
    // here, the memory released, a fault of the tracking): then `pages` is
    // all ones and every page must be taken as written.
    bool take(std::vector<uint8_t>& pages);
    // The pages take would give, without starting the count afresh and
    // without protecting the kernel's pages again: a keeper about to write
    // them itself peeks, writes (the pages written since stay writable, no
    // fault each), then forgets what it wrote.
    bool peek(std::vector<uint8_t>& pages);
    // Drops from the pages written since the last take those marked in
    // `pages` (as take gives them): writes the watch's keeper made itself to
    // bring the memory in line with its copy.
    void forget(const std::vector<uint8_t>& pages);
    // Starts the count afresh without asking the kernel (whose reports
    // stay for the next take): for a keeper that takes the memory whole
    // and leaves the pages writable, so that writing them costs no fault.
    void restart();

private:
    void close();
    uintptr_t base_ = 0;
    size_t size_ = 0;
    uint64_t id_ = 0;
};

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
