// SHA-1 and SHA-256 block compression with the x86 SHA extensions. Built with
// -msha -msse4.1; called only after CPUID reported those extensions.
#include <immintrin.h>

#include "runtime/import/digest.h"
#include "runtime/import/sha256_constants.h"

namespace qel::import::digest_paths {
namespace {


// The unaligned load accepts an address of any alignment, so message data may start anywhere in a
// buffer.
inline __m128i load_block(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// sha1rnds4 takes its round function as an immediate.
inline __m128i sha1_rounds(__m128i abcd, __m128i e, int function) {
    // An immediate must be a compile-time constant, so the run-time value selects one of four
    // fixed calls. sha1_ni passes g / 5: group 7, which is rounds 28 to 31, gives 1.
    switch (function) {
        case 0: return _mm_sha1rnds4_epu32(abcd, e, 0);
        case 1: return _mm_sha1rnds4_epu32(abcd, e, 1);
        case 2: return _mm_sha1rnds4_epu32(abcd, e, 2);
        default: return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

}  // namespace

// Compresses `count` whole 64-byte blocks into `state`. Padding is left to the caller, and a count
// of 0 leaves the state unchanged.
void sha1_ni(std::uint32_t state[5], const std::uint8_t* data, std::uint64_t count) {
    // Message words are big-endian and the instructions want word 0 highest.
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four lanes, which puts A in the highest one; the same shuffle undoes this
    // before the store.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; count; --count, data += 64) {
        const __m128i abcd_save = abcd;
        const __m128i e_save = e0;
        __m128i m[4];
        __m128i previous = abcd;
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) {
            __m128i w;
            if (g < 4) {
                w = m[g] = _mm_shuffle_epi8(load_block(data + 16 * g), reverse);
            } else {
                // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four at a time.
                const __m128i x = _mm_xor_si128(_mm_sha1msg1_epu32(m[g & 3], m[(g + 1) & 3]), m[(g + 2) & 3]);
                w = m[g & 3] = _mm_sha1msg2_epu32(x, m[(g + 3) & 3]);
            }
            // After four rounds E is the A of four rounds earlier rotated left by 30. sha1nexte
            // derives it from `previous` and adds it to the message words; only group 0 takes E
            // directly.
            const __m128i e = g == 0 ? _mm_add_epi32(e0, w) : _mm_sha1nexte_epu32(previous, w);
            previous = abcd;
            abcd = sha1_rounds(abcd, e, g / 5);
        }
        // Does the last rotation of E and adds the saved E in one step, so E needs no separate
        // addition like the one for ABCD.
        e0 = _mm_sha1nexte_epu32(previous, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = std::uint32_t(_mm_extract_epi32(e0, 3));
}

void sha256_ni(std::uint32_t state[8], const std::uint8_t* data, std::uint64_t count) {
    // Swaps bytes within each word only. Word 0 stays in the lowest lane, because sha256rnds2
    // reads its two words from the low half.
    const __m128i reverse = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The round instruction keeps the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // From the lowest lane up, `tmp` is B A D C and `state1` is H G F E; this yields F E B A, and
    // the blend below yields H G D C.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    for (; count; --count, data += 64) {
        const __m128i abef_save = state0;
        const __m128i cdgh_save = state1;
        __m128i m[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i w;
            if (g < 4) {
                w = m[g] = _mm_shuffle_epi8(load_block(data + 16 * g), reverse);
            } else {
                // W[t-16] + s0(W[t-15]) + W[t-7], then + s1(W[t-2]).
                const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(m[g & 3], m[(g + 1) & 3]),
                                                _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4));
                w = m[g & 3] = _mm_sha256msg2_epu32(x, m[(g + 3) & 3]);
            }
            __m128i k = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
            // Two rounds turn the old CDGH into the new ABEF, while the old ABEF serves as the new
            // CDGH. The variables therefore swap roles, and the second call swaps them back.
            state1 = _mm_sha256rnds2_epu32(state1, state0, k);
            // Moves the upper two words down for the second pair of rounds.
            k = _mm_shuffle_epi32(k, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, k);
        }
        state0 = _mm_add_epi32(state0, abef_save);
        state1 = _mm_add_epi32(state1, cdgh_save);
    }
    // Undoes the packing: `tmp` becomes A B E F and `state1` G H C D, from which the blend takes A
    // to D and the alignr E to H.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

}  // namespace qel::import::digest_paths
