// The block copy of the checkpoint's memory images: 32-byte streaming stores
// for large blocks where the processor has AVX2, memcpy otherwise.
#include "runtime/state/block_copy.h"

#include <cstring>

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

}  // namespace qel
