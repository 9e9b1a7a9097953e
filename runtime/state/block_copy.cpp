// The block copy of the checkpoint's memory images: streaming stores on
// x86-64 for large blocks, memcpy otherwise.
#include "runtime/state/block_copy.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define QEL_STREAMING_STORES 1
#endif

namespace qel {

void copy_block(void* destination, const void* source, uint64_t length) {
#ifdef QEL_STREAMING_STORES
    if (length >= kStreamingCopyBytes) {
        auto* to = static_cast<uint8_t*>(destination);
        const auto* from = static_cast<const uint8_t*>(source);
        // Streaming stores need 16-byte aligned destinations: the head up to
        // the first aligned address goes by memcpy, as does the tail.
        const uint64_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        length -= head;
        const uint64_t body = length & ~uint64_t{63};
        for (uint64_t i = 0; i < body; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
        }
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
