// Event voices into the mix buffers: Catmull-Rom reading of the clip, the
// per-voice low-pass, the block's gain and filter glide and the reverb send;
// runs of voices go four at a time through SIMD lanes with the scalar code's
// exact arithmetic.
#include "runtime/audio/design/voice_render.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace qel {
namespace {

constexpr float kSample = 1.0f / 32767.0f;

// Catmull-Rom between p0 and p1 at fraction t.
inline float cubic(float pm, float p0, float p1, float p2, float t) {
    return p0 + t * (0.5f * (p1 - pm) + t * (pm - 2.5f * p0 + 2.0f * p1 - 0.5f * p2 + t * (0.5f * (p2 - pm) + 1.5f * (p0 - p1))));
}

inline float at_sample(std::int16_t v) { return static_cast<float>(v) * kSample; }

// Near the clip's ends: samples outside the clip count as 0.
float cubic_at_edge(std::int16_t const* pcm, long frames, unsigned channels, unsigned channel, long i, float t) {
    auto at = [&](long k) {
        return (k < 0 || k >= frames) ? 0.0f : at_sample(pcm[static_cast<std::size_t>(k) * channels + channel]);
    };
    return cubic(at(i - 1), at(i), at(i + 1), at(i + 2), t);
}
// One voice's block into the dry and send buffers. The glide fraction is the
// shared ramp when the voice sounds from the block's first frame.
void render_voice(VoiceJob& j, std::size_t frames, float const* ramp, float* dry, float* send) {
    Clip const& clip = *j.clip;
    std::int16_t const* pcm = clip.pcm.data();
    unsigned const ch = clip.channels;
    auto const n = static_cast<long>(clip.pcm.size() / ch);
    double pos = j.read_pos;
    double const step = j.step, end = j.clip_frames;
    float lp0 = j.lp[0], lp1 = j.lp[1];
    float const gl0 = j.from[0], gr0 = j.from[1], c0 = j.coef_from;
    float const dgl = j.to[0] - gl0, dgr = j.to[1] - gr0, dc = j.coef_to - c0;
    float const send_level = j.send_level;
    std::size_t const k = j.k;
    for (std::size_t i = k; i < frames && pos < end; ++i) {
        float f = k == 0 ? ramp[i] : static_cast<float>(i + 1 - k) / static_cast<float>(frames - k);
        float gain_l = gl0 + dgl * f, gain_r = gr0 + dgr * f;
        float c = c0 + dc * f;
        long at = pos >= 0.0 ? static_cast<long>(pos) : static_cast<long>(std::floor(pos));
        auto t = static_cast<float>(pos - static_cast<double>(at));
        float sl, sr;
        if (at >= 1 && at + 2 < n) {
            std::int16_t const* p = pcm + static_cast<std::size_t>(at - 1) * ch;
            if (ch == 2) {
                sl = cubic(at_sample(p[0]), at_sample(p[2]), at_sample(p[4]), at_sample(p[6]), t);
                sr = cubic(at_sample(p[1]), at_sample(p[3]), at_sample(p[5]), at_sample(p[7]), t);
            } else {
                sl = cubic(at_sample(p[0]), at_sample(p[ch]), at_sample(p[2 * ch]), at_sample(p[3 * ch]), t);
                sr = sl;
            }
        } else {
            sl = cubic_at_edge(pcm, n, ch, 0, at, t);
            sr = ch == 2 ? cubic_at_edge(pcm, n, 2, 1, at, t) : sl;
        }
        lp0 += c * (sl - lp0);
        lp1 += c * (sr - lp1);
        dry[i * 2] += lp0 * gain_l;
        dry[i * 2 + 1] += lp1 * gain_r;
        send[i] += (lp0 + lp1) * 0.5f * send_level;
        pos += step;
    }
    j.read_pos = pos;
    j.lp[0] = lp0, j.lp[1] = lp1;
}

#if defined(__SSE2__)
// Four voices at once, one per SIMD lane. Every lane does exactly the scalar
// arithmetic of render_voice (same operations, same order, IEEE single and
// double), and the lanes' contributions are added to the buffers one voice
// after another, so the result is bit for bit that of four render_voice
// calls. Lanes must sound from the block's first frame with a non-negative
// position and step; a lane past its clip's end contributes nothing.
template <bool Mono>
void render_voices4(VoiceJob* const* jobs, int count, std::size_t frames, float const* ramp, float* dry, float* send) {
    alignas(16) float gl0[4] = {}, dgl[4] = {}, gr0[4] = {}, dgr[4] = {}, c0[4] = {}, dc[4] = {}, sendl[4] = {};
    alignas(16) float lp0s[4] = {}, lp1s[4] = {};
    alignas(16) double pos[4] = {}, step[4] = {}, end[4] = {};
    std::int16_t const* pcm[4] = {};
    unsigned ch[4] = {1, 1, 1, 1};
    long n[4] = {};
    for (int l = 0; l < count; ++l) {
        VoiceJob const& j = *jobs[l];
        gl0[l] = j.from[0], gr0[l] = j.from[1], c0[l] = j.coef_from;
        dgl[l] = j.to[0] - gl0[l], dgr[l] = j.to[1] - gr0[l], dc[l] = j.coef_to - c0[l];
        sendl[l] = j.send_level;
        lp0s[l] = j.lp[0], lp1s[l] = j.lp[1];
        pos[l] = j.read_pos, step[l] = j.step, end[l] = j.clip_frames;
        pcm[l] = j.clip->pcm.data();
        ch[l] = j.clip->channels;
        n[l] = static_cast<long>(j.clip->pcm.size() / ch[l]);
    }
    __m128 const v_gl0 = _mm_load_ps(gl0), v_dgl = _mm_load_ps(dgl), v_gr0 = _mm_load_ps(gr0), v_dgr = _mm_load_ps(dgr);
    __m128 const v_c0 = _mm_load_ps(c0), v_dc = _mm_load_ps(dc), v_send = _mm_load_ps(sendl);
    __m128 const v_scale = _mm_set1_ps(kSample);
    __m128 const v_half = _mm_set1_ps(0.5f), v_2_5 = _mm_set1_ps(2.5f), v_2 = _mm_set1_ps(2.0f),
                 v_1_5 = _mm_set1_ps(1.5f);
    alignas(16) std::int32_t inner_end[4] = {};  // n - 2: a frame index below it has both neighbours
    for (int l = 0; l < count; ++l) inner_end[l] = static_cast<std::int32_t>(std::max<long>(n[l] - 2, 0));
    __m128i const v_inner_end = _mm_load_si128(reinterpret_cast<__m128i const*>(inner_end));
    int const full = (1 << count) - 1;
    __m128 lp0 = _mm_load_ps(lp0s), lp1 = _mm_load_ps(lp1s);
    __m128d pos01 = _mm_load_pd(pos), pos23 = _mm_load_pd(pos + 2);
    __m128d const step01 = _mm_load_pd(step), step23 = _mm_load_pd(step + 2);
    __m128d const end01 = _mm_load_pd(end), end23 = _mm_load_pd(end + 2);
    auto cubic4 = [&](__m128 pm, __m128 p0, __m128 p1, __m128 p2, __m128 t) {
        __m128 a = _mm_mul_ps(v_half, _mm_sub_ps(p1, pm));
        __m128 b = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(pm, _mm_mul_ps(v_2_5, p0)), _mm_mul_ps(v_2, p1)),
                              _mm_mul_ps(v_half, p2));
        __m128 cc = _mm_add_ps(_mm_mul_ps(v_half, _mm_sub_ps(p2, pm)), _mm_mul_ps(v_1_5, _mm_sub_ps(p0, p1)));
        return _mm_add_ps(p0, _mm_mul_ps(t, _mm_add_ps(a, _mm_mul_ps(t, _mm_add_ps(b, _mm_mul_ps(t, cc))))));
    };
    // Four sign-extended samples per lane, transposed into pm, p0, p1, p2 across the lanes.
    auto lanes = [&](__m128i const* v, __m128& q0, __m128& q1, __m128& q2, __m128& q3) {
        q0 = _mm_mul_ps(_mm_cvtepi32_ps(v[0]), v_scale), q1 = _mm_mul_ps(_mm_cvtepi32_ps(v[1]), v_scale);
        q2 = _mm_mul_ps(_mm_cvtepi32_ps(v[2]), v_scale), q3 = _mm_mul_ps(_mm_cvtepi32_ps(v[3]), v_scale);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    };
    std::size_t i = 0;
    // The first frames, in which every lane sounds and stays well inside its
    // clip (a margin covers the rounding of the position), need no checks.
    std::size_t run = 0;
    if (count == 4) {
        double safe = static_cast<double>(frames);
        for (int l = 0; l < 4 && safe > 0; ++l) {
            double limit = std::min(end[l], static_cast<double>(n[l] - 2)) - 0.001;
            if (!(pos[l] >= 1.0 && pos[l] < limit && (Mono || ch[l] == 2))) safe = 0;
            else if (step[l] > 0) safe = std::min(safe, std::floor((limit - pos[l]) / step[l]) - 2.0);
        }
        run = safe > 0 ? static_cast<std::size_t>(safe) : 0;
    }
    for (; i < run; ++i) {
        __m128 const f = _mm_set1_ps(ramp[i]);
        __m128 const gain_l = _mm_add_ps(v_gl0, _mm_mul_ps(v_dgl, f));
        __m128 const gain_r = _mm_add_ps(v_gr0, _mm_mul_ps(v_dgr, f));
        __m128 const c = _mm_add_ps(v_c0, _mm_mul_ps(v_dc, f));
        __m128i const at01 = _mm_cvttpd_epi32(pos01), at23 = _mm_cvttpd_epi32(pos23);
        __m128 const t01 = _mm_cvtpd_ps(_mm_sub_pd(pos01, _mm_cvtepi32_pd(at01)));
        __m128 const t23 = _mm_cvtpd_ps(_mm_sub_pd(pos23, _mm_cvtepi32_pd(at23)));
        __m128 const t = _mm_movelh_ps(t01, t23);
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi64(at01, at23));
        __m128i li[4], ri[4];
        for (int l = 0; l < 4; ++l) {
            if (Mono) {
                __m128i v = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(pcm[l] + (at[l] - 1)));
                li[l] = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            } else {
                __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(pcm[l] + (at[l] - 1) * 2));
                __m128 wf = _mm_castsi128_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
                __m128 xf = _mm_castsi128_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
                li[l] = _mm_castps_si128(_mm_shuffle_ps(wf, xf, _MM_SHUFFLE(2, 0, 2, 0)));
                ri[l] = _mm_castps_si128(_mm_shuffle_ps(wf, xf, _MM_SHUFFLE(3, 1, 3, 1)));
            }
        }
        __m128 q0, q1, q2, q3;
        lanes(li, q0, q1, q2, q3);
        __m128 const sl = cubic4(q0, q1, q2, q3, t);
        __m128 sr = sl;
        if (!Mono) {
            lanes(ri, q0, q1, q2, q3);
            sr = cubic4(q0, q1, q2, q3, t);
        }
        lp0 = _mm_add_ps(lp0, _mm_mul_ps(c, _mm_sub_ps(sl, lp0)));
        lp1 = _mm_add_ps(lp1, _mm_mul_ps(c, _mm_sub_ps(sr, lp1)));
        alignas(16) float out_l[4], out_r[4], out_s[4];
        _mm_store_ps(out_l, _mm_mul_ps(lp0, gain_l));
        _mm_store_ps(out_r, _mm_mul_ps(lp1, gain_r));
        _mm_store_ps(out_s, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(lp0, lp1), v_half), v_send));
        dry[i * 2] = dry[i * 2] + out_l[0] + out_l[1] + out_l[2] + out_l[3];
        dry[i * 2 + 1] = dry[i * 2 + 1] + out_r[0] + out_r[1] + out_r[2] + out_r[3];
        send[i] = send[i] + out_s[0] + out_s[1] + out_s[2] + out_s[3];
        pos01 = _mm_add_pd(pos01, step01);
        pos23 = _mm_add_pd(pos23, step23);
    }
    for (; i < frames; ++i) {
        __m128d const live01 = _mm_cmplt_pd(pos01, end01), live23 = _mm_cmplt_pd(pos23, end23);
        int const bits = _mm_movemask_pd(live01) | (_mm_movemask_pd(live23) << 2);
        if (bits == 0) break;
        __m128 const m = _mm_shuffle_ps(_mm_castpd_ps(live01), _mm_castpd_ps(live23), _MM_SHUFFLE(2, 0, 2, 0));
        __m128 const f = _mm_set1_ps(ramp[i]);
        __m128 const gain_l = _mm_add_ps(v_gl0, _mm_mul_ps(v_dgl, f));
        __m128 const gain_r = _mm_add_ps(v_gr0, _mm_mul_ps(v_dgr, f));
        __m128 const c = _mm_add_ps(v_c0, _mm_mul_ps(v_dc, f));
        __m128i const at01 = _mm_cvttpd_epi32(pos01), at23 = _mm_cvttpd_epi32(pos23);
        __m128 const t01 = _mm_cvtpd_ps(_mm_sub_pd(pos01, _mm_cvtepi32_pd(at01)));
        __m128 const t23 = _mm_cvtpd_ps(_mm_sub_pd(pos23, _mm_cvtepi32_pd(at23)));
        __m128 const t = _mm_movelh_ps(t01, t23);
        __m128i const at4 = _mm_unpacklo_epi64(at01, at23);
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), at4);
        // Each lane's four neighbouring samples, left and right.
        __m128i li[4], ri[4];
        int const inner = _mm_movemask_ps(_mm_castsi128_ps(
            _mm_and_si128(_mm_cmpgt_epi32(at4, _mm_setzero_si128()), _mm_cmpgt_epi32(v_inner_end, at4))));
        if (Mono && bits == full && (inner & full) == full) {
            // Every lane well inside its clip: four plain loads.
            for (int l = 0; l < 4; ++l) {
                __m128i v = l < count ? _mm_loadl_epi64(reinterpret_cast<__m128i const*>(pcm[l] + (at[l] - 1)))
                                      : _mm_setzero_si128();
                li[l] = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
            }
        } else for (int l = 0; l < 4; ++l) {
            if (!(bits & (1 << l))) {
                li[l] = _mm_setzero_si128();
                if (!Mono) ri[l] = li[l];
                continue;
            }
            long const a = at[l];
            std::int16_t const* p = pcm[l];
            unsigned const c_n = ch[l];
            if (a >= 1 && a + 2 < n[l] && c_n <= 2) {
                if (Mono || c_n == 1) {
                    __m128i v = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(p + (a - 1)));
                    li[l] = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
                    if (!Mono) ri[l] = li[l];
                } else {
                    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + (a - 1) * 2));
                    __m128i w = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);  // L-1 R-1 L0 R0
                    __m128i x = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);  // L1 R1 L2 R2
                    __m128 wf = _mm_castsi128_ps(w), xf = _mm_castsi128_ps(x);
                    li[l] = _mm_castps_si128(_mm_shuffle_ps(wf, xf, _MM_SHUFFLE(2, 0, 2, 0)));
                    ri[l] = _mm_castps_si128(_mm_shuffle_ps(wf, xf, _MM_SHUFFLE(3, 1, 3, 1)));
                }
            } else {
                auto sample = [&](long k, unsigned channel) -> std::int32_t {
                    return (k < 0 || k >= n[l]) ? 0 : p[static_cast<std::size_t>(k) * c_n + channel];
                };
                li[l] = _mm_set_epi32(sample(a + 2, 0), sample(a + 1, 0), sample(a, 0), sample(a - 1, 0));
                if (!Mono)
                    ri[l] = c_n == 2 ? _mm_set_epi32(sample(a + 2, 1), sample(a + 1, 1), sample(a, 1), sample(a - 1, 1))
                                     : li[l];
            }
        }
        __m128 L0 = _mm_mul_ps(_mm_cvtepi32_ps(li[0]), v_scale), L1 = _mm_mul_ps(_mm_cvtepi32_ps(li[1]), v_scale);
        __m128 L2 = _mm_mul_ps(_mm_cvtepi32_ps(li[2]), v_scale), L3 = _mm_mul_ps(_mm_cvtepi32_ps(li[3]), v_scale);
        _MM_TRANSPOSE4_PS(L0, L1, L2, L3);  // now pm, p0, p1, p2 across the lanes
        __m128 const sl = cubic4(L0, L1, L2, L3, t);
        __m128 sr = sl;  // a mono clip feeds both channels
        if (!Mono) {
            __m128 R0 = _mm_mul_ps(_mm_cvtepi32_ps(ri[0]), v_scale), R1 = _mm_mul_ps(_mm_cvtepi32_ps(ri[1]), v_scale);
            __m128 R2 = _mm_mul_ps(_mm_cvtepi32_ps(ri[2]), v_scale), R3 = _mm_mul_ps(_mm_cvtepi32_ps(ri[3]), v_scale);
            _MM_TRANSPOSE4_PS(R0, R1, R2, R3);
            sr = cubic4(R0, R1, R2, R3, t);
        }
        __m128 const n0 = _mm_add_ps(lp0, _mm_mul_ps(c, _mm_sub_ps(sl, lp0)));
        __m128 const n1 = _mm_add_ps(lp1, _mm_mul_ps(c, _mm_sub_ps(sr, lp1)));
        lp0 = _mm_or_ps(_mm_and_ps(m, n0), _mm_andnot_ps(m, lp0));
        lp1 = _mm_or_ps(_mm_and_ps(m, n1), _mm_andnot_ps(m, lp1));
        alignas(16) float out_l[4], out_r[4], out_s[4];
        _mm_store_ps(out_l, _mm_mul_ps(lp0, gain_l));
        _mm_store_ps(out_r, _mm_mul_ps(lp1, gain_r));
        _mm_store_ps(out_s, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(lp0, lp1), v_half), v_send));
        float dl = dry[i * 2], dr = dry[i * 2 + 1], ds = send[i];
        if (bits == 15) {
            dl = dl + out_l[0] + out_l[1] + out_l[2] + out_l[3];
            dr = dr + out_r[0] + out_r[1] + out_r[2] + out_r[3];
            ds = ds + out_s[0] + out_s[1] + out_s[2] + out_s[3];
        } else {
            for (int l = 0; l < count; ++l) {
                if (!(bits & (1 << l))) continue;
                dl += out_l[l];
                dr += out_r[l];
                ds += out_s[l];
            }
        }
        dry[i * 2] = dl, dry[i * 2 + 1] = dr, send[i] = ds;
        pos01 = _mm_add_pd(pos01, _mm_and_pd(live01, step01));
        pos23 = _mm_add_pd(pos23, _mm_and_pd(live23, step23));
    }
    _mm_store_ps(lp0s, lp0);
    _mm_store_ps(lp1s, lp1);
    _mm_store_pd(pos, pos01);
    _mm_store_pd(pos + 2, pos23);
    for (int l = 0; l < count; ++l) {
        jobs[l]->read_pos = pos[l];
        jobs[l]->lp[0] = lp0s[l], jobs[l]->lp[1] = lp1s[l];
    }
}
#endif

}  // namespace

void render_voice_jobs(std::vector<VoiceJob>& jobs, std::size_t frames, float const* ramp, float* dry, float* send) {
#if defined(__SSE2__)
    // Runs of voices that sound from the first frame go four at a time; the
    // others (and the order of all) stay as they are.
    VoiceJob* group[4];
    int count = 0;
    auto flush = [&] {
        bool mono = true;
        for (int l = 0; l < count; ++l) mono = mono && group[l]->clip->channels == 1;
        if (count > 0 && mono) render_voices4<true>(group, count, frames, ramp, dry, send);
        else if (count > 0) render_voices4<false>(group, count, frames, ramp, dry, send);
        count = 0;
    };
    for (VoiceJob& j : jobs) {
        bool lane = j.k == 0 && j.read_pos >= 0.0 && j.step >= 0.0 && j.clip_frames < 2147483647.0;
        if (!lane) {
            flush();
            render_voice(j, frames, ramp, dry, send);
            continue;
        }
        group[count++] = &j;
        if (count == 4) flush();
    }
    flush();
#else
    for (VoiceJob& j : jobs) render_voice(j, frames, ramp, dry, send);
#endif
}

}  // namespace qel
