/*
 * Replaces the program's plain and nothrow allocation operators, so that while a watch is on each
 * request through them is measured and refused when over a limit. A caller starts the watch with
 * its limits, runs the code under test and stops the watch to get the figures. The state is shared
 * by the whole process, so requests from every thread count.
 */
#include "tests/support/fuzz/alloc_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qel::test::fuzz {
namespace {

std::atomic<bool> g_on{false};
std::atomic<std::size_t> g_max_bytes{0};
std::atomic<std::uint64_t> g_max_count{0};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::uint64_t> g_count{0};
std::atomic<bool> g_over_bytes{false};
std::atomic<bool> g_over_count{false};

// False when the request must be refused.
bool admit(std::size_t size) {
    if (!g_on.load(std::memory_order_relaxed)) return true;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has stored one at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // Refused requests count too. With a limit of 2, the third request is refused.
    const std::uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (size > g_max_bytes.load(std::memory_order_relaxed)) {
        g_over_bytes.store(true, std::memory_order_relaxed);
        return false;
    }
    if (n > g_max_count.load(std::memory_order_relaxed)) {
        g_over_count.store(true, std::memory_order_relaxed);
        return false;
    }
    return true;
}

}  // namespace

void start_alloc_watch(const AllocLimits& limits) {
    g_max_bytes = limits.max_bytes;
    g_max_count = limits.max_count;
    g_largest = 0;
    g_count = 0;
    g_over_bytes = false;
    g_over_count = false;
    // Turned on last, so that counting begins with the new limits and cleared figures.
    g_on = true;
}

AllocReport stop_alloc_watch() {
    g_on = false;
    return {g_largest.load(), g_count.load(), g_over_bytes.load(), g_over_count.load()};
}

}  // namespace qel::test::fuzz

// The replacement operators pair malloc with free, which GCC cannot tell from
// a mismatched new and free when it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (!qel::test::fuzz::admit(size)) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory here.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        // Goes through the throwing form, so the request is measured once and a refusal becomes
        // null.
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
