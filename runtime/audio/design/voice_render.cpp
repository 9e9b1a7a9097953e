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
// Four voices' block state, one voice per SIMD lane: the gain and filter
// glide (start and change over the block), the send level, the low-pass
// state, the read position and the clip of each lane.
struct VoiceLanes {
    int count = 0;
    __m128 gl0, dgl, gr0, dgr, c0, dc, send;
    __m128 lp0, lp1;
    __m128d pos01, pos23, step01, step23, end01, end23;
    __m128i inner_end;  // n - 2: a frame index below it has both neighbours
    std::int16_t const* pcm[4] = {};
    unsigned ch[4] = {1, 1, 1, 1};
    long n[4] = {};
};

VoiceLanes load_lanes(VoiceJob* const* jobs, int count) {
    alignas(16) float gl0[4] = {}, dgl[4] = {}, gr0[4] = {}, dgr[4] = {}, c0[4] = {}, dc[4] = {}, sendl[4] = {};
    alignas(16) float lp0s[4] = {}, lp1s[4] = {};
    alignas(16) double pos[4] = {}, step[4] = {}, end[4] = {};
    alignas(16) std::int32_t inner_end[4] = {};
    VoiceLanes v;
    v.count = count;
    for (int l = 0; l < count; ++l) {
        VoiceJob const& j = *jobs[l];
        gl0[l] = j.from[0], gr0[l] = j.from[1], c0[l] = j.coef_from;
        dgl[l] = j.to[0] - gl0[l], dgr[l] = j.to[1] - gr0[l], dc[l] = j.coef_to - c0[l];
        sendl[l] = j.send_level;
        lp0s[l] = j.lp[0], lp1s[l] = j.lp[1];
        pos[l] = j.read_pos, step[l] = j.step, end[l] = j.clip_frames;
        v.pcm[l] = j.clip->pcm.data();
        v.ch[l] = j.clip->channels;
        v.n[l] = static_cast<long>(j.clip->pcm.size() / v.ch[l]);
        inner_end[l] = static_cast<std::int32_t>(std::max<long>(v.n[l] - 2, 0));
    }
    v.gl0 = _mm_load_ps(gl0), v.dgl = _mm_load_ps(dgl), v.gr0 = _mm_load_ps(gr0), v.dgr = _mm_load_ps(dgr);
    v.c0 = _mm_load_ps(c0), v.dc = _mm_load_ps(dc), v.send = _mm_load_ps(sendl);
    v.lp0 = _mm_load_ps(lp0s), v.lp1 = _mm_load_ps(lp1s);
    v.pos01 = _mm_load_pd(pos), v.pos23 = _mm_load_pd(pos + 2);
    v.step01 = _mm_load_pd(step), v.step23 = _mm_load_pd(step + 2);
    v.end01 = _mm_load_pd(end), v.end23 = _mm_load_pd(end + 2);
    v.inner_end = _mm_load_si128(reinterpret_cast<__m128i const*>(inner_end));
    return v;
}

// The lanes' read positions and low-pass state back into their voices.
void store_lanes(VoiceLanes const& v, VoiceJob* const* jobs) {
    alignas(16) float lp0s[4], lp1s[4];
    alignas(16) double pos[4];
    _mm_store_ps(lp0s, v.lp0);
    _mm_store_ps(lp1s, v.lp1);
    _mm_store_pd(pos, v.pos01);
    _mm_store_pd(pos + 2, v.pos23);
    for (int l = 0; l < v.count; ++l) {
        jobs[l]->read_pos = pos[l];
        jobs[l]->lp[0] = lp0s[l], jobs[l]->lp[1] = lp1s[l];
    }
}

// The first frames, in which all four lanes sound and stay well inside their
// clips (a margin covers the rounding of the position), need no checks.
template <bool Mono>
std::size_t unchecked_frames(VoiceJob* const* jobs, VoiceLanes const& v, std::size_t frames) {
    if (v.count != 4) return 0;
    double safe = static_cast<double>(frames);
    for (int l = 0; l < 4 && safe > 0; ++l) {
        double const pos = jobs[l]->read_pos, step = jobs[l]->step;
        double limit = std::min(jobs[l]->clip_frames, static_cast<double>(v.n[l] - 2)) - 0.001;
        if (!(pos >= 1.0 && pos < limit && (Mono || v.ch[l] == 2))) safe = 0;
        else if (step > 0) safe = std::min(safe, std::floor((limit - pos) / step) - 2.0);
    }
    return safe > 0 ? static_cast<std::size_t>(safe) : 0;
}

// The gains and the filter coefficient at glide fraction f.
struct Glide4 {
    __m128 gain_l, gain_r, c;
};
inline Glide4 glide4(VoiceLanes const& v, float f) {
    __m128 const vf = _mm_set1_ps(f);
    return {_mm_add_ps(v.gl0, _mm_mul_ps(v.dgl, vf)), _mm_add_ps(v.gr0, _mm_mul_ps(v.dgr, vf)),
            _mm_add_ps(v.c0, _mm_mul_ps(v.dc, vf))};
}

// Each lane's frame index (truncated position) and fraction.
inline __m128 read_point4(VoiceLanes const& v, __m128i& at4) {
    __m128i const at01 = _mm_cvttpd_epi32(v.pos01), at23 = _mm_cvttpd_epi32(v.pos23);
    __m128 const t01 = _mm_cvtpd_ps(_mm_sub_pd(v.pos01, _mm_cvtepi32_pd(at01)));
    __m128 const t23 = _mm_cvtpd_ps(_mm_sub_pd(v.pos23, _mm_cvtepi32_pd(at23)));
    at4 = _mm_unpacklo_epi64(at01, at23);
    return _mm_movelh_ps(t01, t23);
}

inline __m128i widen_mono(std::int16_t const* p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline void widen_stereo(std::int16_t const* p, __m128i& left, __m128i& right) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    __m128 wf = _mm_castsi128_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));  // L-1 R-1 L0 R0
    __m128 xf = _mm_castsi128_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));  // L1 R1 L2 R2
    left = _mm_castps_si128(_mm_shuffle_ps(wf, xf, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm_castps_si128(_mm_shuffle_ps(wf, xf, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Each lane's four neighbouring samples, left and right, when every lane is
// well inside its clip.
template <bool Mono>
inline void inner_samples4(VoiceLanes const& v, std::int32_t const* at, __m128i* li, __m128i* ri) {
    for (int l = 0; l < 4; ++l) {
        if (Mono) li[l] = widen_mono(v.pcm[l] + (at[l] - 1));
        else widen_stereo(v.pcm[l] + (at[l] - 1) * 2, li[l], ri[l]);
    }
}

// The same for lanes that may be silent (bit clear in `bits`) or near their
// clip's ends, where samples outside the clip count as 0.
template <bool Mono>
inline void checked_samples4(VoiceLanes const& v, std::int32_t const* at, __m128i at4, int bits, __m128i* li,
                             __m128i* ri) {
    int const full = (1 << v.count) - 1;
    int const inner = _mm_movemask_ps(_mm_castsi128_ps(
        _mm_and_si128(_mm_cmpgt_epi32(at4, _mm_setzero_si128()), _mm_cmpgt_epi32(v.inner_end, at4))));
    if (Mono && bits == full && (inner & full) == full) {
        // Every lane well inside its clip: four plain loads.
        for (int l = 0; l < 4; ++l) {
            __m128i w = l < v.count ? _mm_loadl_epi64(reinterpret_cast<__m128i const*>(v.pcm[l] + (at[l] - 1)))
                                    : _mm_setzero_si128();
            li[l] = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
        }
        return;
    }
    for (int l = 0; l < 4; ++l) {
        if (!(bits & (1 << l))) {
            li[l] = _mm_setzero_si128();
            if (!Mono) ri[l] = li[l];
            continue;
        }
        long const a = at[l];
        std::int16_t const* p = v.pcm[l];
        unsigned const c_n = v.ch[l];
        long const n = v.n[l];
        if (a >= 1 && a + 2 < n && c_n <= 2) {
            if (Mono || c_n == 1) {
                li[l] = widen_mono(p + (a - 1));
                if (!Mono) ri[l] = li[l];
            } else {
                widen_stereo(p + (a - 1) * 2, li[l], ri[l]);
            }
        } else {
            auto sample = [&](long k, unsigned channel) -> std::int32_t {
                return (k < 0 || k >= n) ? 0 : p[static_cast<std::size_t>(k) * c_n + channel];
            };
            li[l] = _mm_set_epi32(sample(a + 2, 0), sample(a + 1, 0), sample(a, 0), sample(a - 1, 0));
            if (!Mono)
                ri[l] = c_n == 2 ? _mm_set_epi32(sample(a + 2, 1), sample(a + 1, 1), sample(a, 1), sample(a - 1, 1))
                                 : li[l];
        }
    }
}

// Catmull-Rom of four lanes' samples (one lane's pm, p0, p1, p2 per vector,
// transposed here across the lanes) at fractions t.
inline __m128 interpolate4(__m128i const* v, __m128 t) {
    __m128 const scale = _mm_set1_ps(kSample);
    __m128 pm = _mm_mul_ps(_mm_cvtepi32_ps(v[0]), scale), p0 = _mm_mul_ps(_mm_cvtepi32_ps(v[1]), scale);
    __m128 p1 = _mm_mul_ps(_mm_cvtepi32_ps(v[2]), scale), p2 = _mm_mul_ps(_mm_cvtepi32_ps(v[3]), scale);
    _MM_TRANSPOSE4_PS(pm, p0, p1, p2);
    __m128 const half = _mm_set1_ps(0.5f), two_half = _mm_set1_ps(2.5f), two = _mm_set1_ps(2.0f),
                 one_half = _mm_set1_ps(1.5f);
    __m128 a = _mm_mul_ps(half, _mm_sub_ps(p1, pm));
    __m128 b = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(pm, _mm_mul_ps(two_half, p0)), _mm_mul_ps(two, p1)),
                          _mm_mul_ps(half, p2));
    __m128 cc = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(p2, pm)), _mm_mul_ps(one_half, _mm_sub_ps(p0, p1)));
    return _mm_add_ps(p0, _mm_mul_ps(t, _mm_add_ps(a, _mm_mul_ps(t, _mm_add_ps(b, _mm_mul_ps(t, cc))))));
}

// Each lane's dry and send contribution of one frame after its low-pass.
struct Out4 {
    alignas(16) float l[4], r[4], s[4];
};
inline void outputs4(VoiceLanes const& v, Glide4 const& g, Out4& out) {
    _mm_store_ps(out.l, _mm_mul_ps(v.lp0, g.gain_l));
    _mm_store_ps(out.r, _mm_mul_ps(v.lp1, g.gain_r));
    _mm_store_ps(out.s, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(v.lp0, v.lp1), _mm_set1_ps(0.5f)), v.send));
}

// The unchecked frames: every lane sounds and reads inside its clip.
template <bool Mono>
void render_inner_frames4(VoiceLanes& v, std::size_t run, float const* ramp, float* dry, float* send) {
    for (std::size_t i = 0; i < run; ++i) {
        Glide4 const g = glide4(v, ramp[i]);
        __m128i at4;
        __m128 const t = read_point4(v, at4);
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), at4);
        __m128i li[4], ri[4];
        inner_samples4<Mono>(v, at, li, ri);
        __m128 const sl = interpolate4(li, t);
        __m128 const sr = Mono ? sl : interpolate4(ri, t);
        v.lp0 = _mm_add_ps(v.lp0, _mm_mul_ps(g.c, _mm_sub_ps(sl, v.lp0)));
        v.lp1 = _mm_add_ps(v.lp1, _mm_mul_ps(g.c, _mm_sub_ps(sr, v.lp1)));
        Out4 out;
        outputs4(v, g, out);
        dry[i * 2] = dry[i * 2] + out.l[0] + out.l[1] + out.l[2] + out.l[3];
        dry[i * 2 + 1] = dry[i * 2 + 1] + out.r[0] + out.r[1] + out.r[2] + out.r[3];
        send[i] = send[i] + out.s[0] + out.s[1] + out.s[2] + out.s[3];
        v.pos01 = _mm_add_pd(v.pos01, v.step01);
        v.pos23 = _mm_add_pd(v.pos23, v.step23);
    }
}

// The remaining frames from `i`: lanes past their clip's end are masked off,
// and the block ends early once none sounds.
template <bool Mono>
void render_checked_frames4(VoiceLanes& v, std::size_t i, std::size_t frames, float const* ramp, float* dry,
                            float* send) {
    for (; i < frames; ++i) {
        __m128d const live01 = _mm_cmplt_pd(v.pos01, v.end01), live23 = _mm_cmplt_pd(v.pos23, v.end23);
        int const bits = _mm_movemask_pd(live01) | (_mm_movemask_pd(live23) << 2);
        if (bits == 0) break;
        __m128 const m = _mm_shuffle_ps(_mm_castpd_ps(live01), _mm_castpd_ps(live23), _MM_SHUFFLE(2, 0, 2, 0));
        Glide4 const g = glide4(v, ramp[i]);
        __m128i at4;
        __m128 const t = read_point4(v, at4);
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), at4);
        __m128i li[4], ri[4];
        checked_samples4<Mono>(v, at, at4, bits, li, ri);
        __m128 const sl = interpolate4(li, t);
        __m128 const sr = Mono ? sl : interpolate4(ri, t);  // a mono clip feeds both channels
        __m128 const n0 = _mm_add_ps(v.lp0, _mm_mul_ps(g.c, _mm_sub_ps(sl, v.lp0)));
        __m128 const n1 = _mm_add_ps(v.lp1, _mm_mul_ps(g.c, _mm_sub_ps(sr, v.lp1)));
        v.lp0 = _mm_or_ps(_mm_and_ps(m, n0), _mm_andnot_ps(m, v.lp0));
        v.lp1 = _mm_or_ps(_mm_and_ps(m, n1), _mm_andnot_ps(m, v.lp1));
        Out4 out;
        outputs4(v, g, out);
        float dl = dry[i * 2], dr = dry[i * 2 + 1], ds = send[i];
        if (bits == 15) {
            dl = dl + out.l[0] + out.l[1] + out.l[2] + out.l[3];
            dr = dr + out.r[0] + out.r[1] + out.r[2] + out.r[3];
            ds = ds + out.s[0] + out.s[1] + out.s[2] + out.s[3];
        } else {
            for (int l = 0; l < v.count; ++l) {
                if (!(bits & (1 << l))) continue;
                dl += out.l[l];
                dr += out.r[l];
                ds += out.s[l];
            }
        }
        dry[i * 2] = dl, dry[i * 2 + 1] = dr, send[i] = ds;
        v.pos01 = _mm_add_pd(v.pos01, _mm_and_pd(live01, v.step01));
        v.pos23 = _mm_add_pd(v.pos23, _mm_and_pd(live23, v.step23));
    }
}

// Four voices at once, one per SIMD lane. Every lane does exactly the scalar
// arithmetic of render_voice (same operations, same order, IEEE single and
// double), and the lanes' contributions are added to the buffers one voice
// after another, so the result is bit for bit that of four render_voice
// calls. Lanes must sound from the block's first frame with a non-negative
// position and step; a lane past its clip's end contributes nothing.
template <bool Mono>
void render_voices4(VoiceJob* const* jobs, int count, std::size_t frames, float const* ramp, float* dry, float* send) {
    VoiceLanes v = load_lanes(jobs, count);
    std::size_t const run = unchecked_frames<Mono>(jobs, v, frames);
    render_inner_frames4<Mono>(v, run, ramp, dry, send);
    render_checked_frames4<Mono>(v, run, frames, ramp, dry, send);
    store_lanes(v, jobs);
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
