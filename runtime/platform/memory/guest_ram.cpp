// Guest RAM over mmap/mprotect. Write watching uses a shadow copy compared per
// 4 KiB page: it needs no signal handler (which would cost a fault on the run
// thread for the first write to every page) and no privileges, and the query
// runs off the run thread on its own copy.
#include "runtime/platform/memory/guest_ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/platform/memory/zeroed_allocator.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

constexpr size_t kMinReservation = 536870912;
constexpr size_t kPage = 4096;

struct Reservation {
    size_t reserved = 0;
    size_t committed = 0;
    // The contents at the previous query; zero at first, like the RAM, and
    // touched only where the RAM was written.
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> shadow;
};

std::mutex registry_mutex;
std::map<uintptr_t, Reservation>& registry() {
    static auto* r = new std::map<uintptr_t, Reservation>();
    return *r;
}

}  // namespace

void* qel_guest_ram_allocate(size_t size) {
    size_t reserve = size > kMinReservation ? size : kMinReservation;
    void* base = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    size_t commit = (size + kPage - 1) & ~(kPage - 1);
    if (commit && mprotect(base, commit, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, reserve);
        throw std::bad_alloc();
    }
    Reservation r;
    r.reserved = reserve;
    r.committed = commit;
    try {
        r.shadow.resize(commit ? commit : 1);
    } catch (const std::bad_alloc&) {
        munmap(base, reserve);
        throw;
    }
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry()[reinterpret_cast<uintptr_t>(base)] = std::move(r);
    return base;
}

void qel_guest_ram_release(void* base) {
    if (!base) return;
    size_t reserved = 0;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto it = registry().find(reinterpret_cast<uintptr_t>(base));
        if (it == registry().end()) return;
        reserved = it->second.reserved;
        registry().erase(it);
    }
    munmap(base, reserved);
}

void qel_guest_ram_zero(void* start, size_t size) {
    auto* p = static_cast<uint8_t*>(start);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    bool watched = false;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto it = registry().upper_bound(begin);
        if (it != registry().begin()) {
            --it;
            watched = begin >= it->first && begin + size <= it->first + it->second.committed;
        }
    }
    const uintptr_t first = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t last = (begin + size) & ~uintptr_t(kPage - 1);
    // Whole pages of the private mapping go back to the kernel and read as
    // zero from then on; the ragged ends, and anything else, are written.
    if (watched && last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
        std::memset(p, 0, first - begin);
        std::memset(reinterpret_cast<uint8_t*>(last), 0, begin + size - last);
        return;
    }
    std::memset(p, 0, size);
}

std::filesystem::path user_data_path() {
    const char* data = qel::start_value("XDG_DATA_HOME");
    if (data && *data) return std::filesystem::path(data) / "TolvaneAK";
    const char* home = qel::start_value("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "TolvaneAK";
    return {};
}

}  // namespace qel

extern "C" int64_t qel_guest_ram_written_pages(void* base, size_t size, int32_t* pages, int64_t capacity) {
    using namespace qel;
    if (capacity > 32768 || capacity < 0) return -1;
    if (sysconf(_SC_PAGESIZE) != static_cast<long>(kPage)) return -1;
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto& reg = registry();
    auto it = reg.upper_bound(reinterpret_cast<uintptr_t>(base));
    if (it == reg.begin()) return -1;
    --it;
    uintptr_t rbase = it->first;
    Reservation& r = it->second;
    uintptr_t begin = reinterpret_cast<uintptr_t>(base);
    if (begin < rbase || begin + size > rbase + r.committed) return -1;
    const uint8_t* live = reinterpret_cast<const uint8_t*>(begin);
    uint8_t* shadow = r.shadow.data() + (begin - rbase);
    int64_t n = 0;
    for (size_t off = 0; off < size; off += kPage) {
        size_t len = size - off < kPage ? size - off : kPage;
        if (std::memcmp(live + off, shadow + off, len) == 0) continue;
        std::memcpy(shadow + off, live + off, len);
        if (n >= capacity) return -1;
        pages[n++] = static_cast<int32_t>(off / kPage);
        if (n == capacity) return -1;
    }
    return n;
}
