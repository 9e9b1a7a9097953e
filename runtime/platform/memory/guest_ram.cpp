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
// range is compared, with the same result. Since a scan protects what it
// reports, every scan hands its pages to every watcher of the range (the
// query and each WrittenPageWatch); without the kernel's tracking a watch
// reports every page.
#include "runtime/platform/memory/guest_ram.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    // cleared by handing them back, those a query that stopped at its
    // capacity had not compared yet, and those another scan saw written.
    std::vector<uint8_t> pending;
    // The watches of parts of the range, each with the pages written since
    // it last took them (WrittenPageWatch).
    struct Watch {
        size_t first_page, count;
        std::vector<uint8_t> written;
    };
    std::map<uint64_t, Watch> watches;
};

// /proc/self/pagemap of this process, opened once per process (a forked
// child's copy of its parent's would scan the parent); -1 when it cannot be.
// Called with the registry's lock held.
int pagemap_fd() {
    // process-wide: the process's own page map, opened once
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
// again unless `protect` is false; false when the scan failed.
bool scan_written(uintptr_t start, uintptr_t end, std::vector<uint8_t>& marks, bool protect = true) {
    const int pagemap = pagemap_fd();
    if (pagemap < 0) return false;
    PageRegion regions[64];
    uintptr_t at = start;
    while (at < end) {
        PageScanArg arg{};
        arg.size = sizeof arg;
        arg.flags = protect ? kScanWriteProtect | kScanCheckAsync : kScanCheckAsync;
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

// process-wide: the process's address space reservations
std::mutex registry_mutex;
std::map<uintptr_t, Reservation>& registry() {
    // process-wide: the process's address space reservations
    static auto* r = new std::map<uintptr_t, Reservation>();
    return *r;
}

// The reservation whose committed range holds [begin, begin + size), or
// null. Called with the registry's lock held.
Reservation* reservation_of(uintptr_t begin, size_t size, uintptr_t* rbase) {
    auto& reg = registry();
    auto it = reg.upper_bound(begin);
    if (it == reg.begin()) return nullptr;
    --it;
    if (begin < it->first || size > it->second.committed || begin - it->first > it->second.committed - size)
        return nullptr;
    *rbase = it->first;
    return &it->second;
}

// Hands the pages the kernel saw written since the last scan of the
// reservation to every watcher of it (the query's pending pages and each
// watch), protecting them again: one scan serves them all, since a scan
// clears what it reports. Without the kernel's tracking (never had, a
// forked child's copy, a scan that failed) there is nothing to hand out and
// every watcher takes all of its pages. Called with the registry's lock
// held.
void harvest(uintptr_t rbase, Reservation& r) {
    if (r.tracker >= 0 && r.owner != ::getpid()) {
        // A forked child: the tracking is its parent's.
        ::close(r.tracker);
        r.tracker = -1;
    }
    if (r.tracker < 0) return;
    std::vector<uint8_t> marks(r.committed / kPage);
    if (!scan_written(rbase, rbase + r.committed, marks)) {
        // A scan that failed may have protected pages without reporting
        // them: from now on every watcher takes everything.
        ::close(r.tracker);
        r.tracker = -1;
        return;
    }
    for (size_t page = 0; page < marks.size(); ++page) r.pending[page] |= marks[page];
    for (auto& [id, w] : r.watches)
        for (size_t i = 0; i < w.count; ++i) w.written[i] |= marks[w.first_page + i];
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
            if (watched && last > first) {
                const size_t from = (first - it->first) / kPage, to = (last - it->first) / kPage;
                std::fill(it->second.pending.begin() + from, it->second.pending.begin() + to, uint8_t{1});
                for (auto& [id, w] : it->second.watches)
                    for (size_t page = std::max(from, w.first_page); page < std::min(to, w.first_page + w.count);
                         ++page)
                        w.written[page - w.first_page] = 1;
            }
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

void qel_guest_ram_prepare_overwrite(void* start, size_t size) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    const uintptr_t first = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t last = (begin + size) & ~uintptr_t(kPage - 1);
    if (last <= first) return;
    std::lock_guard<std::mutex> lock(registry_mutex);
    uintptr_t rbase = 0;
    Reservation* r = reservation_of(first, last - first, &rbase);
    if (!r || r->tracker < 0 || r->owner != ::getpid()) return;
    // Lifting the protection costs a walk of every page's entry, more than
    // a few write faults would: only where many pages are protected still.
    std::vector<uint8_t> written((last - first) / kPage);
    if (!scan_written(first, last, written, false)) return;
    const size_t open = size_t(std::count(written.begin(), written.end(), uint8_t{1}));
    if ((written.size() - open) * 4 < written.size()) return;
    // Lifting the protection leaves the pages as written pages, as the
    // writes that follow would: every watcher sees them at its next scan.
    uffdio_writeprotect lift{};
    lift.range.start = first;
    lift.range.len = last - first;
    lift.mode = 0;
    (void)::ioctl(r->tracker, UFFDIO_WRITEPROTECT, &lift);
}

bool qel_guest_ram_kernel_tracked(const void* base) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry().find(reinterpret_cast<uintptr_t>(base));
    return it != registry().end() && it->second.tracker >= 0;
}

namespace {

// process-wide: watch ids unique in the process
std::atomic<uint64_t> next_watch_id{1};

// The watch `id` of the reservation holding `base` (null when the memory
// was released: a later reservation at the same address has other ids),
// after handing it the kernel's latest reports. Called with the registry's
// lock held.
Reservation::Watch* find_watch(uintptr_t base, size_t size, uint64_t id, bool* tracked,
                               Reservation** holder = nullptr) {
    uintptr_t rbase = 0;
    Reservation* r = id ? reservation_of(base, size, &rbase) : nullptr;
    if (!r) return nullptr;
    auto it = r->watches.find(id);
    if (it == r->watches.end()) return nullptr;
    if (holder) {
        *holder = r;
    } else {
        harvest(rbase, *r);
    }
    *tracked = r->tracker >= 0 && r->owner == ::getpid();
    return &it->second;
}

}  // namespace

WrittenPageWatch::WrittenPageWatch(const void* base, size_t size)
    : base_(reinterpret_cast<uintptr_t>(base)), size_(size) {
    if (size == 0 || base_ % kPage != 0) return;
    std::lock_guard<std::mutex> lock(registry_mutex);
    uintptr_t rbase = 0;
    Reservation* r = reservation_of(base_, size, &rbase);
    if (!r) return;
    // What the kernel saw before the watch began belongs to the others.
    harvest(rbase, *r);
    const size_t count = (size + kPage - 1) / kPage;
    id_ = next_watch_id.fetch_add(1, std::memory_order_relaxed);
    r->watches[id_] = Reservation::Watch{(base_ - rbase) / kPage, count, std::vector<uint8_t>(count)};
}

WrittenPageWatch::~WrittenPageWatch() { close(); }

WrittenPageWatch::WrittenPageWatch(WrittenPageWatch&& other) noexcept
    : base_(other.base_), size_(other.size_), id_(other.id_) {
    other.id_ = 0;
}

WrittenPageWatch& WrittenPageWatch::operator=(WrittenPageWatch&& other) noexcept {
    if (this != &other) {
        close();
        base_ = other.base_;
        size_ = other.size_;
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void WrittenPageWatch::close() {
    if (id_ == 0) return;
    std::lock_guard<std::mutex> lock(registry_mutex);
    uintptr_t rbase = 0;
    if (Reservation* r = reservation_of(base_, size_, &rbase)) r->watches.erase(id_);
    id_ = 0;
}

bool WrittenPageWatch::take(std::vector<uint8_t>& pages) {
    const size_t count = (size_ + kPage - 1) / kPage;
    std::lock_guard<std::mutex> lock(registry_mutex);
    bool tracked = false;
    Reservation::Watch* w = find_watch(base_, size_, id_, &tracked);
    if (!w || !tracked) {
        pages.assign(count, 1);
        if (w) std::fill(w->written.begin(), w->written.end(), uint8_t{0});
        return false;
    }
    pages.swap(w->written);
    w->written.assign(count, 0);
    return true;
}

bool WrittenPageWatch::peek(std::vector<uint8_t>& pages) {
    const size_t count = (size_ + kPage - 1) / kPage;
    std::lock_guard<std::mutex> lock(registry_mutex);
    bool tracked = false;
    Reservation* r = nullptr;
    Reservation::Watch* w = find_watch(base_, size_, id_, &tracked, &r);
    pages.assign(count, 1);
    if (!w || !tracked) return false;
    // The kernel's reports without protecting the pages again: a page
    // written since the last scan stays writable without a fault.
    // A ragged last page is scanned as the whole page it lies in.
    std::vector<uint8_t> marks(count);
    if (!scan_written(base_, base_ + count * kPage, marks, false)) return false;
    for (size_t i = 0; i < count; ++i) pages[i] = uint8_t(w->written[i] | marks[i]);
    return true;
}

void WrittenPageWatch::restart() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    bool tracked = false;
    Reservation* r = nullptr;
    if (Reservation::Watch* w = find_watch(base_, size_, id_, &tracked, &r))
        std::fill(w->written.begin(), w->written.end(), uint8_t{0});
}

void WrittenPageWatch::forget(const std::vector<uint8_t>& pages) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    bool tracked = false;
    Reservation::Watch* w = find_watch(base_, size_, id_, &tracked);
    if (!w) return;
    for (size_t i = 0; i < w->count && i < pages.size(); ++i)
        if (pages[i]) w->written[i] = 0;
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
    uintptr_t rbase = 0;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
    Reservation* found = reservation_of(begin, size, &rbase);
    if (!found) return -1;
    Reservation& r = *found;
    const uint8_t* live = reinterpret_cast<const uint8_t*>(begin);
    uint8_t* shadow = r.shadow.data() + (begin - rbase);
    const size_t count = (size + kPage - 1) / kPage;
    // The pages to compare: all of them, or with the kernel's tracking those
    // it saw written and those pending, and a ragged last page (whose tail
    // the range leaves out, so it stays pending and is never counted as
    // seen).
    std::vector<uint8_t> candidates;
    harvest(rbase, r);
    const bool all = r.tracker < 0 || (begin - rbase) % kPage != 0;
    if (!all) {
        const size_t first_page = (begin - rbase) / kPage;
        const size_t whole = size / kPage;
        candidates.assign(r.pending.begin() + first_page, r.pending.begin() + first_page + count);
        if (whole < count) candidates[whole] = 1;
        std::fill(r.pending.begin() + first_page, r.pending.begin() + first_page + whole, uint8_t{0});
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
