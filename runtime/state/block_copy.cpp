// The block copy of the checkpoint's memory images: 32-byte streaming stores
// for large blocks where the processor has AVX2, memcpy otherwise, shared
// among threads when there is enough of it and processors to spare.
#include "runtime/state/block_copy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/platform/process/processors.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QEL_STREAMING_STORES 1
#endif

namespace qel {
namespace {

#ifdef QEL_STREAMING_STORES
// The body of a streamed copy: `length` a multiple of 128, `to` aligned to 32
// bytes.
__attribute__((target("avx2"))) void stream_avx2(uint8_t* to, const uint8_t* from, uint64_t length) {
    for (uint64_t i = 0; i < length; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 96));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i + 32), b);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i + 64), c);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i + 96), d);
    }
}

bool has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// The part of the blocks, taken end to end, from byte `begin` to byte `end`.
void copy_range(const BlockCopy* blocks, size_t count, uint64_t begin, uint64_t end) {
    uint64_t at = 0;
    for (size_t i = 0; i < count && at < end; ++i) {
        const BlockCopy& b = blocks[i];
        const uint64_t from = std::max(begin, at), to = std::min(end, at + b.length);
        if (from < to)
            copy_block(static_cast<uint8_t*>(b.destination) + (from - at),
                       static_cast<const uint8_t*>(b.source) + (from - at), to - from);
        at += b.length;
    }
}

// A copy shared among threads: the blocks taken end to end, cut into
// chunks of kChunkBytes that each thread takes in turn until none is left.
// A helper that the system does not run soon finds the chunks taken and
// copies nothing, so the copy never waits for a thread to start, only for
// a chunk a helper is in the middle of. The caller waits for every byte;
// the helpers hold the record, so one that starts after the call has
// returned finds nothing to do and ends.
struct SharedCopy {
    // A multiple of 4 KiB, so that no two threads write one cache line.
    static constexpr uint64_t kChunkBytes = 256u << 10;

    std::vector<BlockCopy> blocks;
    uint64_t total = 0;
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> done{0};

    // Copies chunks until none is left to take.
    void take_chunks() {
        for (;;) {
            const uint64_t begin = next.fetch_add(kChunkBytes, std::memory_order_relaxed);
            if (begin >= total) return;
            const uint64_t end = std::min(total, begin + kChunkBytes);
            copy_range(blocks.data(), blocks.size(), begin, end);
            if (done.fetch_add(end - begin, std::memory_order_release) + (end - begin) == total) done.notify_all();
        }
    }

    void wait_for_all() {
        for (uint64_t seen = done.load(std::memory_order_acquire); seen != total;
             seen = done.load(std::memory_order_acquire))
            done.wait(seen, std::memory_order_acquire);
    }
};

// The helper threads of shared copies, started once and kept: a copy hands
// its record to them and wakes them, with no thread to start per copy (which
// took as long as a fair part of a copy of a few MiB). A helper woken late
// finds the chunks taken, as a new thread did. Never destroyed, so that a
// helper still asleep at exit holds nothing that goes away under it.
class Helpers {
public:
    static Helpers& the() {
        // process-wide: the copy helpers' threads, made once for the process
        static Helpers* const helpers = new Helpers();
        return *helpers;
    }

    // Offers `work` to `count` helpers (as many as have started; fewer when
    // no thread could be had) without waiting for any of them. True when it
    // started one.
    bool offer(const std::shared_ptr<SharedCopy>& work, unsigned count) {
        bool started = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (started_ < count && start_one()) started = true;
            work_ = work;
            offered_ = std::min(count, started_);
            ++generation_;
        }
        wake_.notify_all();
        return started;
    }

private:
    // Starts one more helper under the lock; false when none could be had.
    bool start_one() {
        try {
            const unsigned index = started_;
            std::thread([this, index] { serve(index); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        ++started_;
        return true;
    }

    // Helper `index` takes part in each copy offered to at least index + 1 helpers.
    void serve(unsigned index) {
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen = generation_;
        }
        for (;;) {
            std::shared_ptr<SharedCopy> work;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (index < offered_) work = work_;
            }
            if (work) work->take_chunks();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<SharedCopy> work_;   // the copy last offered
    uint64_t generation_ = 0;            // copies offered so far
    unsigned offered_ = 0;               // helpers the last copy asked for
    unsigned started_ = 0;
};

// copy_blocks_in_shares; true when helper threads had to be started for
// this copy.
bool copy_shares(const BlockCopy* blocks, size_t count, unsigned shares) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += blocks[i].length;
    if (shares <= 1 || total <= SharedCopy::kChunkBytes) {
        copy_range(blocks, count, 0, total);
        return false;
    }
    auto work = std::make_shared<SharedCopy>();
    work->blocks.assign(blocks, blocks + count);
    work->total = total;
    // With fewer helpers than asked for (no thread to be had) the caller
    // copies the rest itself.
    const bool started = Helpers::the().offer(work, shares - 1);
    work->take_chunks();
    work->wait_for_all();
    return started;
}

}  // namespace

void copy_block(void* destination, const void* source, uint64_t length) {
#ifdef QEL_STREAMING_STORES
    if (length >= kStreamingCopyBytes && has_avx2()) {
        auto* to = static_cast<uint8_t*>(destination);
        const auto* from = static_cast<const uint8_t*>(source);
        // Streaming stores need aligned destinations: the head up to the
        // first 32-byte aligned address goes by memcpy, as does the tail.
        const uint64_t head = (32 - (reinterpret_cast<uintptr_t>(to) & 31)) & 31;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        length -= head;
        const uint64_t body = length & ~uint64_t{127};
        stream_avx2(to, from, body);
        // Streaming stores are weakly ordered: fence them before anything
        // (another thread included) may read the destination.
        _mm_sfence();
        std::memcpy(to + body, from + body, length - body);
        return;
    }
#endif
    if (length) std::memcpy(destination, source, length);
}

void copy_blocks_in_shares(const BlockCopy* blocks, size_t count, unsigned shares) {
    copy_shares(blocks, count, shares);
}

unsigned HelperChoice::shares(unsigned usable, unsigned idle) {
    const unsigned most = 1 + std::min(usable - 1, 2u);
    if (most == 1) return 1;
    const unsigned helped_shares = idle > 0 ? 1 + std::min({usable - 1, idle, 2u}) : most;
    std::lock_guard<std::mutex> lock(mutex_);
    Times& t = idle > 0 ? idle_ : busy_;
    // Both ways tried first, helped first.
    if (t.helped == 0) return helped_shares;
    if (t.alone == 0) return 1;
    const bool helped = t.helped_faster();
    if (helped != t.last_helped) {
        // The choice turned: the other way is tried again soon, in case
        // the load is on the move.
        t.last_helped = helped;
        t.retry_every = kRetryEvery;
        t.since_retry = 0;
    }
    if (++t.since_retry >= t.retry_every) {
        t.since_retry = 0;
        t.retrying = true;
        t.retried_helped = !helped;
        return helped ? 1 : helped_shares;
    }
    return helped ? helped_shares : 1;
}

void HelperChoice::record(unsigned shares, unsigned idle, uint64_t picoseconds_per_byte) {
    std::lock_guard<std::mutex> lock(mutex_);
    Times& t = idle > 0 ? idle_ : busy_;
    const bool helped = shares > 1;
    uint64_t& mean = helped ? t.helped : t.alone;
    if (t.retrying && helped == t.retried_helped) {
        // The way not taken since the last retry: its mean is that old, and
        // this copy says how it goes now.
        t.retrying = false;
        mean = picoseconds_per_byte;
        if (t.helped_faster() != t.retried_helped) t.retry_every = std::min(2 * t.retry_every, kRetryAtMost);
        return;
    }
    // A running mean that follows a change of load within a few copies. A
    // copy counts for at most twice the mean: one whose thread the system
    // set aside for a while says little of the next, and alone it turned
    // the choice to the slower way.
    if (mean == 0) {
        mean = picoseconds_per_byte;
        return;
    }
    mean = (3 * mean + std::min(picoseconds_per_byte, 2 * mean)) / 4;
}

void copy_blocks(const BlockCopy* blocks, size_t count) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += blocks[i].length;
    if (total < kSharedCopyBytes) {
        copy_shares(blocks, count, 1);
        return;
    }
    // Helped or alone as the copies made alike have gone so far.
    // process-wide: how copies made alike have gone so far in the process
    static HelperChoice choice;
    const unsigned idle = idle_processors();
    const unsigned shares = choice.shares(usable_processors(), idle);
    const auto start = std::chrono::steady_clock::now();
    // A copy that first started the helpers took that time too, which no
    // later copy pays: it is not recorded.
    const bool started_helpers = copy_shares(blocks, count, shares);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // At least 1: a mean of 0 stands for a way not yet tried.
    const uint64_t per_byte = std::max<uint64_t>(1, static_cast<uint64_t>(ns.count()) * 1000 / total);
    if (!started_helpers) choice.record(shares, idle, per_byte);
}

}  // namespace qel
