// Four-lane integer colour: the bilinear texel blend on 16-bit SSE2 lanes.
#include "runtime/graphics/raster/raster_types.h"

#include <emmintrin.h>

namespace {

// Weight pairs (256 - f, f) for one multiply-add step per fraction f.
struct weight_table {
    int32_t pair[256];
    constexpr weight_table() : pair{} {
        for (int f = 0; f < 256; ++f) pair[f] = (f << 16) | (256 - f);
    }
};
constexpr weight_table s_weights;

}  // namespace

void rgbaint_t::bilinear_filter_rgbaint(uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint8_t u,
                                        uint8_t v) {
    const __m128i zero = _mm_setzero_si128();
    // Interleave the s0 and s1 texels per channel: (c00.ch, c01.ch) pairs in 16-bit lanes.
    const __m128i top_pairs =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c00)), _mm_cvtsi32_si128(int(c01))), zero);
    const __m128i bottom_pairs =
        _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c10)), _mm_cvtsi32_si128(int(c11))), zero);
    const __m128i wu = _mm_set1_epi32(s_weights.pair[u]);
    const __m128i top = _mm_srli_epi32(_mm_madd_epi16(top_pairs, wu), 1);
    const __m128i bottom = _mm_srli_epi32(_mm_madd_epi16(bottom_pairs, wu), 1);
    // (top >> 1, bottom >> 1) pairs, each below 2^15, weighted by (256 - v, v).
    const __m128i vpairs = _mm_or_si128(top, _mm_slli_epi32(bottom, 16));
    const __m128i result = _mm_srli_epi32(_mm_madd_epi16(vpairs, _mm_set1_epi32(s_weights.pair[v])), 15);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), result);
    // Lane 0 is blue (byte 0 of ARGB), lane 3 alpha.
    b = lanes[0];
    g = lanes[1];
    r = lanes[2];
    a = lanes[3];
}
