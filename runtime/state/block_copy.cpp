// The block copy of the checkpoint's memory images: 32-byte streaming stores
// for large blocks where the processor has AVX2, memcpy otherwise, shared
// among threads when there is enough of it.
#include "runtime/state/block_copy.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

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

// The processors this process may run on.
unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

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
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += blocks[i].length;
    shares = std::max(shares, 1u);
    // Share boundaries fall on 4 KiB of the blocks taken end to end, so that
    // no two threads write one cache line.
    const auto boundary = [&](unsigned share) {
        return share >= shares ? total : (total / shares * share) & ~uint64_t{4095};
    };
    std::vector<std::thread> helpers;
    helpers.reserve(shares - 1);
    for (unsigned share = 1; share < shares; ++share) {
        const uint64_t begin = boundary(share), end = boundary(share + 1);
        try {
            helpers.emplace_back([=] { copy_range(blocks, count, begin, end); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller copies this share itself.
            copy_range(blocks, count, begin, end);
        }
    }
    copy_range(blocks, count, 0, boundary(1));
    for (std::thread& t : helpers) t.join();
}

void copy_blocks(const BlockCopy* blocks, size_t count) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += blocks[i].length;
    const unsigned shares = total < kSharedCopyBytes ? 1u : std::min(usable_processors(), 3u);
    copy_blocks_in_shares(blocks, count, shares);
}

}  // namespace qel
