// Stem resampler kernels: one output sample of up to three stereo streams
// from 128 interpolated coefficients, with AVX2 (256-bit multiplies and adds,
// no fused multiply-add) or a portable loop of eight lanes.
#include <immintrin.h>

#include <atomic>

#include "runtime/audio/enhance/stem_resampler.h"

namespace qel::stemdsp {
namespace {

// process-wide: the kernels every stem filter of the process runs (a test picks the portable ones)
std::atomic<bool> g_portable{false};

// Folds the eight lanes in halves: lanes 0..3 gain lanes 4..7, then the upper pair joins the
// lower, then element 1 joins element 0. The order is (v0+v4+v2+v6) + (v1+v5+v3+v7), while the
// portable kernel adds its lanes from 0 to 7, so the last bits of the two results may differ.
__attribute__((target("avx2"))) inline float sum8(__m256 v) {
    const __m128 lo = _mm256_castps256_ps128(v);
    const __m128 hi = _mm256_extractf128_ps(v, 1);
    __m128 s = _mm_add_ps(lo, hi);
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 0x55));
    return _mm_cvtss_f32(s);
}

// The coefficients of taps 8g..8g+7 at the fraction.
__attribute__((target("avx2"))) inline __m256 taps(const float* coef, const float* delta, __m256 frac, int g) {
    // Linear interpolation between neighbouring filter phases: delta holds the step to the next
    // phase and frac how far to go. Here g counts groups of eight, so g = 2 covers taps 16..23.
    // The loads are unaligned, so the tables need no special alignment.
    return _mm256_add_ps(_mm256_loadu_ps(coef + 8 * g), _mm256_mul_ps(frac, _mm256_loadu_ps(delta + 8 * g)));
}

// The unaligned load lets x start at any float, which a window sliding by single samples needs.
__attribute__((target("avx2"))) inline __m256 mac(__m256 acc, const float* x, __m256 c, int g) {
    return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x + 8 * g), c));
}

}  // namespace

// The probe runs once, in the thread-safe initialisation of the static; later calls read the
// stored answer. __builtin_cpu_init() comes first because the query may run before the runtime's
// own constructors have filled in the CPU data.
bool resampler_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// Relaxed order is enough because the flag guards no other data. A filter call already running
// finishes with the kernel it chose.
void set_fir_portable(bool portable) { g_portable.store(portable, std::memory_order_relaxed); }

// The flag can only switch AVX2 off. With the CPU test in front, clearing it never sends a machine
// without AVX2 into the 256-bit kernels.
bool fir_uses_avx2() { return resampler_has_avx2() && !g_portable.load(std::memory_order_relaxed); }

// Call it only when resampler_has_avx2() is true, else the CPU meets an illegal instruction. Every
// input pointer must have kFirTaps readable floats.
__attribute__((target("avx2"))) void fir128_stereo_avx2(const float* coef, const float* delta, float frac,
                                                        const float* x_left, const float* x_right, float& y_left,
                                                        float& y_right) {
    const __m256 r = _mm256_set1_ps(frac);
    __m256 l = _mm256_setzero_ps(), rr = _mm256_setzero_ps();
    for (int g = 0; g < kFirTaps / 8; ++g) {
        // One set of interpolated coefficients serves both channels, which saves work and keeps
        // left and right at the same phase.
        const __m256 c = taps(coef, delta, r, g);
        l = mac(l, x_left, c, g);
        rr = mac(rr, x_right, c, g);
    }
    y_left = sum8(l);
    y_right = sum8(rr);
}

// Runs the stereo kernel's steps for two streams at the same position and fraction, so the
// coefficients are interpolated once for four channels.
__attribute__((target("avx2"))) void fir128_multi2_avx2(const float* coef, const float* delta, float frac,
                                                        const float* a_left, const float* a_right,
                                                        const float* b_left, const float* b_right, float& y_a_left,
                                                        float& y_a_right, float& y_b_left, float& y_b_right) {
    const __m256 r = _mm256_set1_ps(frac);
    __m256 al = _mm256_setzero_ps(), ar = _mm256_setzero_ps(), bl = _mm256_setzero_ps(), br = _mm256_setzero_ps();
    for (int g = 0; g < kFirTaps / 8; ++g) {
        const __m256 c = taps(coef, delta, r, g);
        al = mac(al, a_left, c, g);
        ar = mac(ar, a_right, c, g);
        bl = mac(bl, b_left, c, g);
        br = mac(br, b_right, c, g);
    }
    y_a_left = sum8(al);
    y_a_right = sum8(ar);
    y_b_left = sum8(bl);
    y_b_right = sum8(br);
}

// Six accumulators, the fraction and the current coefficients fit in the sixteen 256-bit registers
// of x86-64, so the third stream adds no further interpolation.
__attribute__((target("avx2"))) void fir128_multi3_avx2(const float* coef, const float* delta, float frac,
                                                        const float* a_left, const float* a_right,
                                                        const float* b_left, const float* b_right,
                                                        const float* c_left, const float* c_right, float& y_a_left,
                                                        float& y_a_right, float& y_b_left, float& y_b_right,
                                                        float& y_c_left, float& y_c_right) {
    const __m256 r = _mm256_set1_ps(frac);
    __m256 al = _mm256_setzero_ps(), ar = _mm256_setzero_ps(), bl = _mm256_setzero_ps(), br = _mm256_setzero_ps();
    __m256 cl = _mm256_setzero_ps(), cr = _mm256_setzero_ps();
    for (int g = 0; g < kFirTaps / 8; ++g) {
        const __m256 c = taps(coef, delta, r, g);
        al = mac(al, a_left, c, g);
        ar = mac(ar, a_right, c, g);
        bl = mac(bl, b_left, c, g);
        br = mac(br, b_right, c, g);
        cl = mac(cl, c_left, c, g);
        cr = mac(cr, c_right, c, g);
    }
    y_a_left = sum8(al);
    y_a_right = sum8(ar);
    y_b_left = sum8(bl);
    y_b_right = sum8(br);
    y_c_left = sum8(cl);
    y_c_right = sum8(cr);
}

// x holds 2 * streams pointers, left then right for each stream, and y receives the sums in the
// same order.
void fir128_portable(const float* coef, const float* delta, float frac, int streams, const float* const* x,
                     float* y) {
    // Eight lanes per channel, as the AVX2 kernels hold them, in fixed-size
    // arrays the compiler can keep in vector registers.
    constexpr int kLanes = 8;
    // Six rows are three stereo pairs, so streams must not exceed 3; a fourth would write past the
    // array.
    float acc[6][kLanes] = {};
    const int channels = 2 * streams;
    for (int g = 0; g < kFirTaps; g += kLanes) {
        float c[kLanes];
        for (int l = 0; l < kLanes; ++l) c[l] = coef[g + l] + frac * delta[g + l];
        for (int s = 0; s < channels; ++s) {
            const float* in = x[s] + g;
            for (int l = 0; l < kLanes; ++l) acc[s][l] += in[l] * c[l];
        }
    }
    for (int s = 0; s < channels; ++s) {
        float sum = 0.0f;
        for (int l = 0; l < kLanes; ++l) sum += acc[s][l];
        y[s] = sum;
    }
}

// Picks the kernel anew on each call, so a change of the portable flag takes effect without
// rebuilding any filter.
void fir128(const float* coef, const float* delta, float frac, int streams, const float* const* x, float* y) {
    if (!fir_uses_avx2()) {
        fir128_portable(coef, delta, frac, streams, x, y);
        return;
    }
    switch (streams) {
    case 1: fir128_stereo_avx2(coef, delta, frac, x[0], x[1], y[0], y[1]); break;
    case 2: fir128_multi2_avx2(coef, delta, frac, x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]); break;
    // Any count other than 1 or 2 lands here and touches x[0..5] and y[0..5], so callers must pass
    // 1 to 3 streams.
    default:
        fir128_multi3_avx2(coef, delta, frac, x[0], x[1], x[2], x[3], x[4], x[5], y[0], y[1], y[2], y[3], y[4],
                           y[5]);
        break;
    }
}

}  // namespace qel::stemdsp
