// Guest RAM over mmap/mprotect. Write watching compares a shadow copy per
// 4 KiB page: the written-page query reports the pages whose contents differ
// from the copy and brings the copy up to date. Where the kernel offers it
// (Linux 6.7 and later), the RAM is registered for asynchronous userfaultfd
// write protection, whose write faults the kernel resolves itself: no signal
// handler and no fault thread, only a minor fault for the first write to a
// page after a query. The query then asks /proc/self/pagemap (PAGEMAP_SCAN)
// which pages were written since the last one, protecting them again in the
// same step, and compares only those with the copy, instead of all of RAM.
// Without it (an older kernel, a sandbox that forbids userfaultfd) the whole
// range is compared, with the same result.
#include "runtime/platform/memory/guest_ram.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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

// The page scan of /proc/PID/pagemap (linux/fs.h of Linux 6.7; Debian 12's
// headers predate it).
struct PageRegion {
    uint64_t start, end, categories;
};
struct PageScanArg {
    uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages;
    uint64_t category_inverted, category_mask, category_anyof_mask, return_mask;
};
constexpr unsigned long kPagemapScan = _IOWR('f', 16, PageScanArg);
constexpr uint64_t kPageIsWritten = 1u << 1;
constexpr uint64_t kScanWriteProtect = 1u << 0;   // PM_SCAN_WP_MATCHING
constexpr uint64_t kScanCheckAsync = 1u << 1;     // PM_SCAN_CHECK_WPASYNC
constexpr uint64_t kFeatureWriteProtectAsync = 1u << 15;   // UFFD_FEATURE_WP_ASYNC

struct Reservation {
    size_t reserved = 0;
    size_t committed = 0;
    // The contents at the previous query; zero at first, like the RAM, and
    // touched only where the RAM was written.
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> shadow;
    // The userfaultfd that write-protects the committed range, or -1 when
    // the kernel does not track writes and every query compares it all; and
    // the process it tracks (a forked child holds a copy of the parent's).
    int tracker = -1;
    pid_t owner = 0;
    // Pages to compare at the next query whatever the kernel reports: those
    // cleared by handing them back, and those a query that stopped at its
    // capacity had not compared yet.
    std::vector<uint8_t> pending;
};

// /proc/self/pagemap of this process, opened once per process (a forked
// child's copy of its parent's would scan the parent); -1 when it cannot be.
// Called with the registry's lock held.
int pagemap_fd() {
    static int fd = -1;
    static pid_t opened_by = 0;
    const pid_t self = ::getpid();
    if (opened_by != self) {
        fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        opened_by = self;
    }
    return fd;
}

// Pages of [start, end) (page-aligned) written since they were last
// protected, marked in `marks` by page index from `start`, and protected
// again; false when the scan failed.
bool scan_written(uintptr_t start, uintptr_t end, std::vector<uint8_t>& marks) {
    const int pagemap = pagemap_fd();
    if (pagemap < 0) return false;
    PageRegion regions[64];
    uintptr_t at = start;
    while (at < end) {
        PageScanArg arg{};
        arg.size = sizeof arg;
        arg.flags = kScanWriteProtect | kScanCheckAsync;
        arg.start = at;
        arg.end = end;
        arg.vec = reinterpret_cast<uintptr_t>(regions);
        arg.vec_len = sizeof regions / sizeof regions[0];
        arg.category_mask = kPageIsWritten;
        arg.return_mask = kPageIsWritten;
        const int n = ::ioctl(pagemap, kPagemapScan, &arg);
        if (n < 0 || arg.walk_end <= at || arg.walk_end > end) return false;
        for (int i = 0; i < n; ++i) {
            if (regions[i].start < start || regions[i].end > end || regions[i].start >= regions[i].end) return false;
            for (uint64_t a = regions[i].start; a < regions[i].end; a += kPage) marks[(a - start) / kPage] = 1;
        }
        at = static_cast<uintptr_t>(arg.walk_end);
    }
    return true;
}

// The kernel's write tracking of the committed range [base, base + size):
// a userfaultfd registered for asynchronous write protection and the range
// protected once, or -1 when any step is refused.
int start_write_tracking(void* base, size_t size) {
    if (size == 0 || pagemap_fd() < 0) return -1;
    const int fd = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
    if (fd < 0) return -1;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = kFeatureWriteProtectAsync;
    uffdio_register reg{};
    reg.range.start = reinterpret_cast<uintptr_t>(base);
    reg.range.len = size;
    reg.mode = UFFDIO_REGISTER_MODE_WP;
    std::vector<uint8_t> marks(size / kPage);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    if (::ioctl(fd, UFFDIO_API, &api) != 0 || !(api.features & kFeatureWriteProtectAsync) ||
        ::ioctl(fd, UFFDIO_REGISTER, &reg) != 0 || !scan_written(start, start + size, marks)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::mutex registry_mutex;
std::map<uintptr_t, Reservation>& registry() {
    static auto* r = new std::map<uintptr_t, Reservation>();
    return *r;
}

}  // namespace

void* qel_guest_ram_allocate(size_t size, bool kernel_write_tracking) {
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
        r.pending.assign(commit / kPage, 0);
    } catch (const std::bad_alloc&) {
        munmap(base, reserve);
        throw;
    }
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (kernel_write_tracking) {
        r.tracker = start_write_tracking(base, commit);
        r.owner = ::getpid();
    }
    registry()[reinterpret_cast<uintptr_t>(base)] = std::move(r);
    return base;
}

void qel_guest_ram_release(void* base) {
    if (!base) return;
    size_t reserved = 0;
    int tracker = -1;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto it = registry().find(reinterpret_cast<uintptr_t>(base));
        if (it == registry().end()) return;
        reserved = it->second.reserved;
        tracker = it->second.tracker;
        registry().erase(it);
    }
    // Closing the userfaultfd ends the write protection of the range.
    if (tracker >= 0) ::close(tracker);
    munmap(base, reserved);
}

void qel_guest_ram_zero(void* start, size_t size) {
    auto* p = static_cast<uint8_t*>(start);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    const uintptr_t first = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t last = (begin + size) & ~uintptr_t(kPage - 1);
    bool watched = false;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto it = registry().upper_bound(begin);
        if (it != registry().begin()) {
            --it;
            watched = begin >= it->first && begin + size <= it->first + it->second.committed;
            // Pages handed back are compared at the next query, whatever the
            // kernel's write tracking makes of a page it no longer holds.
            if (watched && last > first)
                std::fill(it->second.pending.begin() + (first - it->first) / kPage,
                          it->second.pending.begin() + (last - it->first) / kPage, uint8_t{1});
        }
    }
    // Whole pages of the private mapping go back to the kernel and read as
    // zero from then on; the ragged ends, and anything else, are written.
    if (watched && last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
        std::memset(p, 0, first - begin);
        std::memset(reinterpret_cast<uint8_t*>(last), 0, begin + size - last);
        return;
    }
    std::memset(p, 0, size);
}

bool qel_guest_ram_kernel_tracked(const void* base) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry().find(reinterpret_cast<uintptr_t>(base));
    return it != registry().end() && it->second.tracker >= 0;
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
    const size_t count = (size + kPage - 1) / kPage;
    // The pages to compare: all of them, or with the kernel's tracking those
    // it saw written, those pending, and a ragged last page (whose tail the
    // range leaves out, so it is never counted as seen).
    std::vector<uint8_t> candidates;
    if (r.tracker >= 0 && r.owner != ::getpid()) {
        // A forked child: the tracking is its parent's, and this copy of the
        // RAM is compared whole from now on.
        ::close(r.tracker);
        r.tracker = -1;
    }
    bool all = r.tracker < 0 || (begin - rbase) % kPage != 0;
    if (!all) {
        const size_t first_page = (begin - rbase) / kPage;
        const size_t whole = size / kPage;
        candidates.assign(r.pending.begin() + first_page, r.pending.begin() + first_page + count);
        if (!scan_written(begin, begin + whole * kPage, candidates)) {
            // A scan that failed may have protected pages without reporting
            // them: from now on every query compares the whole range.
            ::close(r.tracker);
            r.tracker = -1;
            all = true;
        } else {
            if (whole < count) candidates[whole] = 1;
            std::fill(r.pending.begin() + first_page, r.pending.begin() + first_page + count, uint8_t{0});
        }
    }
    int64_t n = 0;
    for (size_t page = 0; page < count; ++page) {
        if (!all && !candidates[page]) continue;
        const size_t off = page * kPage;
        size_t len = size - off < kPage ? size - off : kPage;
        if (std::memcmp(live + off, shadow + off, len) == 0) continue;
        std::memcpy(shadow + off, live + off, len);
        if (n >= capacity) return -1;
        pages[n++] = static_cast<int32_t>(page);
        if (n == capacity) {
            // The pages not compared yet are compared at the next query.
            if (!all)
                for (size_t later = page + 1; later < count; ++later)
                    if (candidates[later]) r.pending[(begin - rbase) / kPage + later] = 1;
            return -1;
        }
    }
    return n;
}
