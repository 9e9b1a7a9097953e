// Filling the frame constants of the ray-traced lighting.
#include "runtime/rt/passes/rt_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::rt {

namespace {

using V3 = std::array<float, 3>;

// Derives the constant block of a lighting frame from the caller's parameters, the options and a
// small state kept between frames. route_of first settles the route, levels and parity, on which
// ray counts, target indices and exposure then depend. Directions are computed in view space, and
// descriptor indices come from the heap base plus fixed target offsets. The path-tracing part also
// fills a separate light array and may ask for a cache clear through the state. fill_frame reads
// the history flag before setting it, so it should run once per frame.
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const V3& a) { return std::sqrt(dot(a, a)); }
V3 scaled(const V3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// Vectors of almost no length come back unchanged, which avoids a division by zero; callers must
// expect a result that isn't unit length.
V3 normalised_if_long(const V3& a) {
    const float l = length(a);
    return l > 1e-9f ? scaled(a, 1.0f / l) : a;
}

// The world axis nearest to the camera's up axis, in view space.
V3 up_axis(const Params& p) {
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(p.cam_up[std::size_t(i)]) > std::fabs(p.cam_up[std::size_t(k)])) k = i;
    // An up vector of (0.1, -0.9, 0.3) selects axis 1 with sign -1, so the result points the
    // camera's way up. On a tie the lower axis stays.
    const float sign = p.cam_up[std::size_t(k)] < 0 ? -1.0f : 1.0f;
    // The rotation is stored by rows, so column k is world axis k as seen in view space.
    const V3 column{p.view_rot[std::size_t(k)], p.view_rot[std::size_t(3 + k)], p.view_rot[std::size_t(6 + k)]};
    return normalised_if_long(scaled(column, sign));
}

// The key light turned into view space, above the horizon and lifted to at
// least the elevation whose sine is 0.574.
V3 key_light(const Params& p, const V3& up) {
    const auto& r = p.view_rot;
    V3 dir{r[0] * p.light[0] + r[1] * p.light[1] + r[2] * p.light[2],
           r[3] * p.light[0] + r[4] * p.light[1] + r[5] * p.light[2],
           r[6] * p.light[0] + r[7] * p.light[1] + r[8] * p.light[2]};
    dir = normalised_if_long(dir);
    // A unit vector's absolute components add up to at least 1, so this catches only a missing or
    // near-zero light, which then shines from straight above.
    if (std::fabs(dir[0]) + std::fabs(dir[1]) + std::fabs(dir[2]) <= 0.5f) dir = up;
    // A light below the horizon is mirrored through the origin, which leaves c at zero or more for
    // the lift below.
    if (dot(dir, up) < 0) dir = scaled(dir, -1);
    const float c = dot(dir, up);
    if (c < 0.574f) {
        // The horizontal part is rescaled to 0.8188553, the cosine belonging to the sine 0.574, so
        // the lifted direction keeps unit length and its compass heading.
        V3 flat{dir[0] - c * up[0], dir[1] - c * up[1], dir[2] - c * up[2]};
        flat = normalised_if_long(flat);
        dir = {flat[0] * 0.8188553f + 0.574f * up[0], flat[1] * 0.8188553f + 0.574f * up[1],
               flat[2] * 0.8188553f + 0.574f * up[2]};
    }
    return dir;
}

// A light's reach and colour as the passes take them.
float light_reach(const Params::Light& l, const Params& p) {
    // A range of 4 with a reach factor of 1 gives 10; lights without a positive range get 0.
    return l.range > 0 ? l.range * 2.5f * p.relight.reach : 0.0f;
}
V3 light_colour(const Params::Light& l) {
    // Scaling by the brightest channel keeps the hue and leaves brightness to the separate
    // intensity: (2, 1, 0.5) becomes (1, 0.5, 0.25). Near-black colours stay as they are.
    const float m = std::max({l.color[0], l.color[1], l.color[2]});
    return m > 0.0001f ? scaled(l.color, 1.0f / m) : l.color;
}

int quality_step(int bounce_quality) { return std::clamp(bounce_quality, 0, 3); }

F4 row_of_columns(const std::array<float, 12>& m, int r) {
    // The matrix holds four columns of three, so row 0 gathers elements 0, 3, 6 and 9, the last
    // being the fourth column's.
    return {m[std::size_t(r)], m[std::size_t(3 + r)], m[std::size_t(6 + r)], m[std::size_t(9 + r)]};
}

}  // namespace

Route route_of(const Params& params, bool path_tracing_allowed, std::uint32_t frame_counter) {
    Route r;
    r.path_tracing = path_tracing_allowed && params.pt_level > 0;
    // Path tracing takes its depth from pt_level and ignores gi_level. Levels above 3 share the
    // tables of 3, and the few places that treat 4 differently test pt_level itself.
    r.d = r.path_tracing ? std::min(params.pt_level, 3) : std::clamp(params.gi_level, 0, 3);
    r.level = std::clamp(params.level, 0, 4);
    r.indirect_traced = r.d > 0 && !params.ray_reconstruction;
    r.parity = frame_counter & 1;
    return r;
}

namespace {

// The ambient-occlusion and indirect rays per pixel: by level and route,
// fewer over a large window or a reduced path-tracing scale, the options'
// counts, and no more than the bounce quality allows.
void ray_counts(const FillInputs& in, const FillState& st, bool pt, bool J, int d, int L, int bq, float& ao,
                float& gi) {
    static constexpr float kAo[5] = {0, 1, 2, 4, 4};
    static constexpr float kGiClassic[4] = {0, 2, 3, 4}, kGiClassicUntraced[4] = {0, 1, 2, 2};
    static constexpr float kGiPt[4] = {0, 2, 5, 8}, kGiPtUntraced[4] = {0, 1, 2, 3};
    ao = kAo[L];
    gi = pt ? (J ? kGiPt[d] : kGiPtUntraced[d]) : (J ? kGiClassic[d] : kGiClassicUntraced[d]);
    // Over 3840 by 2160, 8294400 pixels, 4 occlusion rays become floor(1.07 + 0.5) = 1, and 8
    // path-traced rays are halved to 4, as the factor can't go below 0.5.
    if (in.options.gi_density && st.window_pixels > 4055040.0) {
        if (ao > 1) ao = std::max(1.0f, std::floor(float(ao * 0.6 * 3686400.0 / st.window_pixels + 0.5)));
        if (pt && J) gi = std::max(2.0f, std::round(float(gi * std::max(0.5, 3686400.0 / st.window_pixels))));
    }
    if (pt) {
        // Both cuts apply below 0.45, so 5 rays become 3, but never fewer than one.
        if (st.pt_scale < 0.6f) gi = std::max(1.0f, gi - 1);
        if (st.pt_scale < 0.45f) gi = std::max(1.0f, gi - 1);
    }
    // A negative option means unset. An option may lower a count to zero, but can't bring back one
    // that is already zero.
    if (in.options.ao_rays >= 0 && ao > 0) ao = in.options.ao_rays;
    if (in.options.gi_rays >= 0 && gi > 0) gi = in.options.gi_rays;
    // The bounce quality comes after the options, so it caps their GI count too; quality 3 sets no
    // limit.
    if (bq == 0) gi = 0;
    else if (bq == 1) gi = std::min(gi, 1.0f);
    else if (bq == 2) gi = std::min(gi, 2.0f);
}

// The path tracer's constants: the radiance cache's cell (a new size, and
// a cleared cache, when the wanted one drifts far from it or the route
// changes), its samples and updates, the camera's and the view's rows, and
// its point lights.
void fill_path_tracing(const Params& p, const FillInputs& in, FillState& st, RtFrame& f, PtLight* pt_lights, int d,
                       float s, int bq) {
    const std::uint32_t base = in.base;
    static constexpr float kCellBias[3] = {1.2f, 0.9f, 0.7f};
    // d must be 1 to 3 here, which path tracing guarantees, because it indexes the tables as d -
    // 1.
    const float target = std::clamp(0.45f * s * kCellBias[d - 1], 2.0f, 24.0f);
    // The wide band stops small scale changes from clearing the cache. A target of 5.4 is rounded
    // to a cell of 5.5, which then holds until the target passes 9.35 or falls below 3.3.
    if (st.cache_cell <= 0 || target > 1.7f * st.cache_cell || target < 0.6f * st.cache_cell ||
        d != st.cache_level) {
        st.cache_cell = std::round(target * 4) / 4;
        st.cache_level = d;
        st.cache_reset = true;
    }
    static constexpr float kCacheSamples[3] = {8, 12, 16}, kLightSamples[3] = {2, 4, 8};
    static constexpr float kQ[4] = {0, 0.25f, 0.5f, 1.0f}, kH[4] = {0.35f, 0.5f, 0.75f, 1.0f};
    static constexpr std::uint32_t kEntries[3] = {65536, 131072, 262144};
    static constexpr float kUpdates[3] = {8192, 24576, 65536};
    const float gidamp = in.frame_options.pt_gidamp >= 0 ? in.frame_options.pt_gidamp
                                                          : (p.pt_level >= 4 ? 0.55f : 0.35f);
    const std::uint32_t pt_count = std::min(p.light_count, 128u);
    // The counter wraps at 2^24, up to which a float represents each integer exactly.
    f.pt0 = {float(d), st.pt_scale, st.cache_cell, float(st.frame_counter % (1u << 24))};
    f.pt1 = {std::max(4.0f, std::round(kCacheSamples[d - 1] * st.pt_scale)),
             std::max(1.0f, std::round(kQ[bq] * kLightSamples[d - 1])), gidamp, float(pt_count)};
    const float near = std::max(1.0f, 0.5f * s);
    // fill_frame keeps s at 0.5 or more, so the logarithm's argument is at least 75 and the
    // division is well defined. From s = 2 up it is a constant 300.
    f.pt2 = {near, 16.0f / std::log2(150 * s / near), d == 1 ? 0.9f : 1.0f, 8.0f};
    // The count is cut to a multiple of 64 to fill whole dispatch groups: 0.35 * 8192 gives 2867,
    // then 2816, or 44 groups. The minimum is 1024.
    const std::uint32_t updates = std::max<std::uint32_t>(
        1024, std::uint32_t(kH[bq] * st.pt_scale * kUpdates[d - 1]) / 64 * 64);
    // The third word is the entry count minus one; the cache clear in the recording code relies on
    // that form.
    f.pu0 = {base + 31, base + 32, kEntries[d - 1] - 1, 0};
    f.pu1 = {24, 14, 16, updates};
    f.c2w0 = row_of_columns(p.c2w, 0);
    f.c2w1 = row_of_columns(p.c2w, 1);
    f.c2w2 = row_of_columns(p.c2w, 2);
    f.w2v0 = row_of_columns(p.w2v, 0);
    f.w2v1 = row_of_columns(p.w2v, 1);
    f.w2v2 = row_of_columns(p.w2v, 2);
    // The light array is optional, but when given it needs room for 128 entries. Those past
    // pt_count are not touched, so readers must stop at the count in pt1.
    if (pt_lights != nullptr)
        for (std::uint32_t i = 0; i < pt_count; ++i) {
            const Params::Light& l = p.lights[i];
            const V3 c = light_colour(l);
            pt_lights[i].pos_range = {l.pos[0], l.pos[1], l.pos[2], light_reach(l, p)};
            pt_lights[i].color_intensity = {c[0], c[1], c[2], l.intensity};
            pt_lights[i].radius = {l.range > 0 ? std::min(0.8f * s, 0.2f * l.range) : 0.0f, 0, 0, 0};
        }
}

}  // namespace

void fill_frame(const Params& p, const FillInputs& in, FillState& st, RtFrame& f, PtLight* pt_lights) {
    // Clearing first gives zero to fields that a route doesn't fill, such as the path tracer's on
    // the classic route.
    std::memset(&f, 0, sizeof f);
    const Route route = route_of(p, in.path_tracing, st.frame_counter);
    const bool pt = route.path_tracing;
    const int d = route.d, L = route.level;
    const bool J = route.indirect_traced, rr = p.ray_reconstruction;
    const std::uint32_t par = route.parity, base = in.base;
    auto uav = [&](std::uint32_t k) { return base + k; };
    auto srv = [&](std::uint32_t k) { return base + 41 + k; };
    const float s = std::max(0.5f, p.scale);
    const Params::Relight& mood = p.relight;
    const int bq = quality_step(p.bounce_quality);

    f.viewp = p.viewp;
    f.screen = {p.screen[0], p.screen[1], p.screen[2], float(st.frame_counter % 65536)};
    // A zero-sized target gets a reciprocal of 0 instead of an infinity.
    f.rtsize = {float(in.width), float(in.height), in.width ? 1.0f / float(in.width) : 0.0f,
                in.height ? 1.0f / float(in.height) : 0.0f};
    const V3 up = up_axis(p);
    const V3 dir = key_light(p, up);
    f.light_dir = {dir[0], dir[1], dir[2], 0.035f};
    f.up_dir = {up[0], up[1], up[2], s};
    f.radii = {1.2f * s, 8 * s, 14 * s, 0.004f};

    // Ray counts.
    float ao = 0, gi = 0;
    ray_counts(in, st, pt, J, d, L, bq, ao, gi);
    f.counts = {ao, gi, L > 0 ? 1.0f : 0.0f, d > 0 ? 1.0f : 0.0f};

    const float indirect_base = d >= 1 ? 0.54f : (L > 0 ? 0.28f : 0.0f);
    f.strength = {0.72f, 0.38f, indirect_base, std::clamp(in.options.shadow_strength, 0.0f, 1.0f)};
    // An active mood replaces the strengths wholesale, including the shadow strength from the
    // options; only the indirect base is kept and added to, up to 0.95.
    if (mood.on)
        f.strength = {mood.caps[3], mood.caps[2], std::min(0.95f, indirect_base + mood.caps[6]),
                      std::clamp(mood.caps[0], 0.0f, 1.0f)};
    f.shadeg = p.shade;
    f.light = p.light;
    f.sky = {0.6f * p.sky[0], 0.6f * p.sky[1], 0.6f * p.sky[2], 0.2f};
    f.window = {float(p.window[0]), float(p.window[1]), float(p.window[2]), float(p.window[3])};
    f.jit = p.jitter;
    // The last value is 1 only if the caller allows history and an earlier frame was filled; the
    // recording code reads it back to decide on reuse and cache clearing.
    f.temporal = {24.0f, 32.0f, 0.06f, st.history_valid && p.history ? 1.0f : 0.0f};
    f.gi_ref = {0.3f, mood.on ? mood.caps[7] : 0.9f, 1.15f, float(p.debug_view)};
    f.atmosphere = {0, 0.018f, 1.0f, 0};
    const std::uint32_t light_cap = pt ? 128u : 24u;
    f.quality = {float(std::min(p.light_count, light_cap)), pt ? 1.0f : (d == 3 ? 2.0f : 1.0f),
                 pt ? float(std::max(L, 3)) : float(L), float(d)};

    f.srv0 = p.srv;
    // Of a swapped pair, the half written this frame is 2 + par and the half read is 3 - par, so
    // the two never coincide.
    f.u0 = {uav(0), uav(1), srv(3 - par), srv(5 - par)};
    f.u1 = {uav(2 + par), uav(4 + par), uav(6 + par), srv(7 - par)};
    // Ray reconstruction reads the traced targets 0 and 1 directly, because the denoiser that
    // writes 8 and 10 is skipped then.
    f.u2 = rr ? U4{srv(0), srv(1), 0, 0} : U4{srv(8), srv(10), 0, 0};
    f.u3 = {uav(12), uav(13), rr ? 1u : 0u, 0};
    f.u4 = {uav(14 + par), uav(15 - par), p.srv_extra[0], p.srv_extra[1]};
    const auto& vr = p.view_rot;
    // Transposing a rotation inverts it, so the view-to-world rows are the columns of view_rot.
    f.v2w0 = {vr[0], vr[3], vr[6], 0};
    f.v2w1 = {vr[1], vr[4], vr[7], 0};
    f.v2w2 = {vr[2], vr[5], vr[8], 0};

    static constexpr float kGain[5] = {0, 1.0f, 1.1f, 1.2f, 1.2f};
    // Since d is at most 3 and L at most 4, the index stays within the five gains. On the classic
    // route with both at 0 the gain, and so the exposure, is 0.
    float exposure = in.options.light_exposure *
                     (pt ? kGain[std::max(L, d + 1)] * in.options.pt_gain : kGain[std::max(L, d > 0 ? 1 : 0)]);
    const float shade_scale = std::clamp(p.shade[2] / 255.0f, 0.0f, 1.0f);
    if (shade_scale < 1) exposure *= shade_scale;
    if (mood.traced_light != 1.0f) exposure *= mood.traced_light;
    f.emit = {exposure, 12.0f, 2.0f, J ? 1.0f : 0.0f};

    f.u5 = {uav(16), uav(17), srv(19 - par), uav(18 + par)};
    f.u6 = {rr ? srv(16) : srv(21), st.shadow_lights, srv(17), rr ? 1u : 0u};
    f.u7 = {srv(23 - par), uav(22 + par), uav(24), 0};
    // The constant block takes the first 24 lights on both routes; the path tracer's longer list,
    // up to 128, goes through pt_lights.
    const std::uint32_t listed = std::min(p.light_count, 24u);
    for (std::uint32_t i = 0; i < listed; ++i) {
        const Params::Light& l = p.lights[i];
        const V3 c = light_colour(l);
        f.light_data[3 * i] = {l.pos[0], l.pos[1], l.pos[2], light_reach(l, p)};
        f.light_data[3 * i + 1] = l.reserved;
        f.light_data[3 * i + 2] = {c[0], c[1], c[2], l.intensity};
    }

    if (pt) fill_path_tracing(p, in, st, f, pt_lights, d, s, bq);

    float knee = pt ? in.frame_options.pt_knee : in.frame_options.light_knee;
    // A mood knee other than 1 scales the classic knee even when path tracing, setting pt_knee
    // aside.
    if (mood.knee != 1.0f) knee = mood.knee * in.frame_options.light_knee;
    f.pt3 = {knee, pt ? (p.pt_level >= 4 ? 0.76f : 0.62f) : 0.0f, in.frame_options.pt_crowd, 0};
    f.pt4 = {float(bq), float(std::clamp(p.bounce_depth, 1, 4)),
             in.has_translucent ? float(std::clamp(p.translucent_shadows, 0, 2)) : 0.0f, pt ? 150 * s : 0.0f};
    f.rl0 = {mood.curve_s, mood.curve_p, mood.curve_floor, mood.on ? 1.0f : 0.0f};
    f.rl1 = {mood.unshaded, mood.actor_ambient, mood.caps[1], mood.caps[4]};
    f.rl2 = {mood.caps[5], mood.mood_a, 12.0f, 0.5f};
    f.rl3 = {mood.vertex_shade, mood.mood_b, mood.on ? mood.extra_caps[1] : 0.0f, mood.extra_caps[0]};
    f.u8 = {uav(25), srv(27 - par), uav(26 + par), rr ? srv(25) : srv(29)};
    // Coloured shadows need translucent geometry in the scene as well as both settings; otherwise
    // the target's indices are passed as 0.
    const bool coloured = p.rgb_translucent_shadows && in.has_translucent && p.translucent_shadows > 0;
    // The low two bits hold the reflection level and the rest are switches: level 2 with path
    // tracing at 4, enhanced occlusion and coloured shadows gives 2 + 4 + 8 + 16 = 30.
    const std::uint32_t bits = std::uint32_t(std::clamp(p.reflections, 0, 2)) |
                               (pt && p.pt_level >= 4 ? 4u : 0u) | (p.enhanced_ao ? 8u : 0u) | (coloured ? 16u : 0u);
    f.u9 = {coloured ? uav(30) : 0u, bits, coloured ? srv(30) : 0u, 0};
    f.viewp_prev = p.viewp_prev;
    f.c2p0 = {p.c2p[0], p.c2p[1], p.c2p[2], p.c2p[3]};
    f.c2p1 = {p.c2p[4], p.c2p[5], p.c2p[6], p.c2p[7]};
    f.c2p2 = {p.c2p[8], p.c2p[9], p.c2p[10], p.c2p[11]};
    // Set only after temporal was written, so the first frame runs without history and the next
    // may use it.
    st.history_valid = true;
}

}  // namespace qel::rt
