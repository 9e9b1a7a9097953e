/*
 * Supplies the HLSL for the sky draws, with the root signature, macros and cache names needed to
 * build it. One fullscreen triangle serves three pixel entry points: PSSkyBackground paints opaque
 * sky, PSSkyAerialEmpty fills window pixels without depth, and PSSkyAerialSurface puts haze,
 * clouds and the map-edge fade over pixels with depth. The text is joined once, the macros choose
 * its variant, and text, entry and variant are hashed into the file name. Registers, macro names
 * and constant rows are agreed between the text and the C++ side, so a change to one needs the
 * other changed too.
 */
#include "runtime/renderer/atmosphere/gpu/sky_shader.h"

#include <cstdio>

#include "runtime/gpu/device/shader_cache.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_beyond_shader.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_cloud_shader.h"

namespace qel::atmosphere {
namespace {

// SkyCB mirrors SkyConstants: 29 float4 rows in the same order.
constexpr const char* kHead = R"(
cbuffer SkyCB : register(b0) {
    float4 v2w[3];
    float4 viewp, screen, rtsize, frame, sun, sun_col, haze, haze_tint, backdrop, cloud, cloud_col, window, flags,
        fogm, fogp, hcl, hcl2, body, body2, dbg, edge, land, ridge, landp, edge2, focusw;
};
Texture2D<float4> colour_tex : register(t0);
#ifdef SKY_MS
Texture2DMS<float> depth_tex : register(t1);
#else
Texture2D<float> depth_tex : register(t1);
#endif
StructuredBuffer<float4> skylut : register(t2);

struct SkyOut {
    float4 pos : SV_Position;
};

SkyOut VSSky(uint id : SV_VertexID) {
    float2 uv = float2((id << 1) & 2, id & 2);
    SkyOut o;
    o.pos = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    return o;
}

float luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

float scene_depth(int2 p) {
#ifdef SKY_MS
    return depth_tex.Load(p, 0);
#else
    return depth_tex.Load(int3(p, 0));
#endif
}

bool in_window(float2 p) { return p.x >= window.x && p.y >= window.y && p.x < window.z && p.y < window.w; }

float3 camera_pos() { return float3(v2w[0].w, v2w[1].w, v2w[2].w); }
float3 to_world(float3 v) { return float3(dot(v2w[0].xyz, v), dot(v2w[1].xyz, v), dot(v2w[2].xyz, v)); }

// The view-space ray through a target pixel centre (z = 1).
float3 view_ray(float2 p) {
    float gx = (p.x - frame.x) * screen.x * rtsize.z;
    float gy = 384.0 - (p.y - frame.y) * 384.0 * rtsize.w;
    return float3((gx - viewp.z) / viewp.x, (gy - viewp.w) / viewp.y, 1.0);
}

float3 world_dir(float2 p) {
    float3 d = normalize(to_world(view_ray(p)));
#ifdef SKY_PANORAMA
    if (dbg.x != 0.0) {
        float3 c = normalize(to_world(float3(0, 0, 1)));
        float ch = atan2(c.x, c.z), sh = atan2(sun.x, sun.z);
        float turn = sh - ch;
        float cs = cos(turn), sn = sin(turn);
        d = float3(d.x * cs + d.z * sn, d.y, -d.x * sn + d.z * cs);
        float pitch = asin(saturate(sun.y)) - asin(clamp(c.y, -1.0, 1.0)) + dbg.x - 1.0;
        float3 h = normalize(float3(d.x, 0.0, d.z) + 1e-6);
        float e = asin(clamp(d.y, -1.0, 1.0)) + pitch;
        d = float3(h.x * cos(e), sin(e), h.z * cos(e));
    }
#endif
    return d;
}

bool measured() { return skylut[16].z >= 0.5; }

float3 sky_lut(float mu) {
    if (!measured()) {
        float3 c = lerp(fogm.rgb * 1.25, fogm.rgb * float3(0.55, 0.72, 1.05), sqrt(saturate(mu)));
        return mu < 0.0 ? c * 0.9 : c;
    }
    float x = sign(mu) * sqrt(abs(mu));
    float f = clamp((x + 1.0) * 7.5, 0.0, 15.0);
    float i = min(floor(f), 14.0);
    return lerp(skylut[uint(i)].rgb, skylut[uint(i) + 1].rgb, f - i);
}

float3 sky_hash3(float3 p) {
    p = frac(p * 0.1031);
    p += dot(p, p.zyx + 31.32);
    return frac((p.x + p.y) * p.z).xxx;
}
float hash1(float3 p) { return sky_hash3(p).x; }

float vnoise2(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 w = (3.0 - 2.0 * f) * f * f;
    float a = hash1(float3(i, 0)), b = hash1(float3(i + float2(1, 0), 0));
    float c = hash1(float3(i + float2(0, 1), 0)), d = hash1(float3(i + float2(1, 1), 0));
    return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}

float ign(float2 p) {
    p += frac(frame.z * 7.31) * 64.0;
    return frac(52.9829189 * frac(dot(p, float2(0.06711056, 0.00583715))));
}
float dither(float2 p) { return (ign(p) + ign(p + 17.31) - 1.0) / 255.0; }

float mie(float c, float g) {
    float g2 = g * g;
    return 1.5 * (1.0 - g2) / (2.0 + g2) * (1.0 + c * c) / pow(abs(1.0 + g2 - 2.0 * g * c), 1.5) * 0.0796;
}

float3 sky_body(float3 d) {
    float cs = dot(d, sun.xyz);
    float disc = smoothstep(body.z, body.y, cs);
    if (body.x > 0.5) {
        float3 up = abs(sun.y) < 0.99 ? float3(0, 1, 0) : float3(1, 0, 0);
        float3 r = normalize(cross(up, sun.xyz));
        float3 u = cross(sun.xyz, r);
        float radius = max(sqrt(max(1.0 - body.z * body.z, 0.0)), 1e-4);
        float2 p = float2(dot(d, r), dot(d, u)) / radius;
        float maria = vnoise2(p * 2.3) * 0.6 + vnoise2(p * 5.1) * 0.4;
        float lit = smoothstep(-1.05, -1.05 + 2.3 * body2.w, p.x);
        float3 moon = body2.rgb * (0.78 + 0.22 * smoothstep(0.35, 0.7, maria)) * (0.22 + 0.78 * lit) * disc;
        return moon + float3(0.55, 0.65, 0.85) * body.w * pow(saturate(cs), 160.0) * 0.30;
    }
    return body2.rgb * (disc + pow(saturate(cs), 900.0) * 0.35 * body.w);
}

float open_sky() {
#ifdef SKY_PANORAMA
    return 1.0;
#else
    return saturate(skylut[16].x * 2.0);
#endif
}

float3 sky_colour(float3 d, bool with_disc) {
    float3 c = sky_lut(d.y);
    float open = open_sky();
    if (open > 0.0 && (sun.w > 0.0 || sun_col.w > 0.0)) {
        float above = saturate(d.y * 8.0 + 0.6);
        float3 tint = lerp(sun_col.rgb, sky_lut(0.05) * 2.0, 0.35);
        float csl = min(dot(d, sun.xyz), body.z);
        float3 glare = tint * sun_col.w * open * (mie(csl, 0.76) * 0.055 + mie(csl, 0.35) * 0.02) * above;
        c += glare * (1.0 - saturate(c));
        if (with_disc && sun.w > 0.0) c += sky_body(d) * sun.w * open * above;
    }
    return c;
}

float meas_share() { return measured() ? saturate(skylut[16].x * 2.5) : 0.0; }

// What the world ends in along d.
float3 horizon(float3 d) {
    float3 band = skylut[17].rgb;
    float meas = meas_share();
    float3 s = sky_colour(float3(d.x, max(d.y, 0.0), d.z), false);
    float3 art = max(lerp(s, band, 0.30), s * 0.85);
    float3 h = lerp(art, fogm.rgb, lerp(1.0, fogm.w, meas));
    h = lerp(h, h * float3(0.85, 0.95, 1.15) * edge.w, smoothstep(0.0, 0.8, -d.y));
    return lerp(h, sky_colour(d, false), smoothstep(0.02, 0.30, d.y));
}

float layer_depth(float3 d, float len, float h0, float k) {
    float dh = d.y * len * k;
    float rel = abs(dh) <= 1e-3 ? 1.0 - dh / 2.0 : (1.0 - exp(-dh)) / dh;
    return exp(-max(h0 * k, -1.5)) * len * max(rel, 0.0);
}

// Aerial perspective and height fog over a surface dist away along d:
// premultiplied in-scatter (rgb) and the mean transmittance (w).
float4 aerial_haze(float3 d, float dist, float view_z) {
    float O = 1.0 / screen.w;
    float len = dist - haze_tint.w;
    if (len <= 0.0 || haze.x == 0.0 || haze.w == 0.0) return float4(0, 0, 0, 1);
    float h0 = camera_pos().y + d.y * min(dist, haze_tint.w) - haze.z;
    float far_w = len / (len + 2.0 * O);
    far_w *= far_w;
    float aerial = (1.0 - fogp.x) * layer_depth(d, len, h0, 0.4 / O);
    float ground = fogp.x * layer_depth(d, len, h0, fogp.y);
    if (fogp.z > 0.0) {
        float3 mid = camera_pos() + d * (haze_tint.w + len * 0.5);
        mid.y *= 1.7;
        float3 q = mid * (1.3 / O) + float3(0.035, 0.0, 0.02) * frame.z;
        float n = vnoise2(q.xz + q.y * 0.37);
        ground *= lerp(1.0 - fogp.z, 1.0 + fogp.z, n);
    }
    if (fogp.w > 0.0) ground *= smoothstep(0.35 * fogp.w, 0.95 * fogp.w, view_z);
    float3 od = haze.x * far_w * (aerial * haze_tint.rgb + ground);
    float3 op = min(1.0 - exp(-od), haze.w);
    float3 band = skylut[17].rgb;
    float meas = meas_share();
    float3 s = sky_colour(d, false);
    float3 art = max(lerp(s, band, 0.55) * 1.08, s);
    float3 base = lerp(art, fogm.rgb, lerp(1.0, fogm.w, meas)) +
                  sun_col.rgb * sun_col.w * mie(min(dot(d, sun.xyz), body.z), 0.7) * 0.18;
    return float4(base * op, 1.0 - dot(op, float3(1, 1, 1)) / 3.0);
}
)";

// The entry points, after what lies beyond the map.
constexpr const char* kEntries = R"(
float4 PSSkyBackground(SkyOut i) : SV_Target0 {
    float2 p = i.pos.xy;
    if (!in_window(p) || skylut[16].x < 0.02 || !measured()) discard;
    float3 d = world_dir(p);
    return float4(sky_colour(d, true) + dither(p) * backdrop.w, 1.0);
}

bool covered(int2 q) {
    q = clamp(q, int2(window.xy), int2(window.zw) - 1);
    return scene_depth(q) > 0.0;
}

float4 PSSkyAerialEmpty(SkyOut i) : SV_Target0 {
    float2 p = i.pos.xy;
    int2 ip = int2(p);
#ifndef SKY_PANORAMA
    if (!in_window(p) || scene_depth(ip) > 0.0) discard;
    // A crack between two of the arcade's polygons: covered pixels within
    // four steps on both sides along one axis fill it with their colours,
    // the nearer weighing more.
    if (edge.y > 0.0) {
        const int2 axes[4] = {int2(1, 0), int2(0, 1), int2(1, 1), int2(1, -1)};
        for (int a = 0; a < 4; ++a) {
            int fa = 0, fb = 0;
            for (int s = 1; s <= 4 && fa == 0; ++s) {
                int2 q = ip + axes[a] * s;
                if (!in_window(float2(q) + 0.5)) break;
                if (scene_depth(q) > 0.0) fa = s;
            }
            for (int t = 1; t <= 4 && fb == 0; ++t) {
                int2 q = ip - axes[a] * t;
                if (!in_window(float2(q) + 0.5)) break;
                if (scene_depth(q) > 0.0) fb = t;
            }
            if (fa > 0 && fb > 0) {
                float3 ca = colour_tex.Load(int3(ip + axes[a] * fa, 0)).rgb;
                float3 cb = colour_tex.Load(int3(ip - axes[a] * fb, 0)).rgb;
                return float4((ca * float(fb) + cb * float(fa)) / float(fa + fb), 1.0);
            }
        }
    }
#endif
    float3 d = world_dir(p);
    float alpha;
#ifdef SKY_PANORAMA
    alpha = 1.0;
#else
    if (flags.y < 0.25 || skylut[16].x < 0.02 || !measured()) alpha = 0.0;
    else if (flags.y > 0.75) alpha = 1.0;
    else alpha = smoothstep(0.0, 0.12, d.y);
#endif
    float fill = 0.0;
    if (edge.y > 0.0) {
        fill = edge.y * (1.0 - smoothstep(0.015, 0.09, luminance(colour_tex.Load(int3(ip, 0)).rgb)));
        if (fill < edge.y && (covered(ip + int2(1, 0)) || covered(ip - int2(1, 0)) || covered(ip + int2(0, 1)) ||
                              covered(ip - int2(0, 1))))
            fill = edge.y;
    }
    if (alpha <= 0.0 && fill <= 0.0) discard;
    float3 c = sky_colour(d, true) + dither(p) * backdrop.w;
    float lc = 0.0;
    if (fill > 0.0) {
        float3 v = beyond(d, p, lc);
        c = lerp(lerp(horizon(d), c, smoothstep(0.02, 0.30, d.y)), v, lc) + dither(p) * backdrop.w;
        alpha = max(alpha, fill);
    }
    // The high clouds, removed where land or ridges cover the pixel.
    if (hcl.x > 0.5 && d.y > 0.03) {
        float4 cl = float4(0, 0, 0, 1);
#ifdef SKY_CLOUD_HALF
        if (dbg.y > 0.5) {
            float shade;
            cloud_upsample(p, high_mid_distance(d), cl, shade);
        }
#else
        if (frame.w >= 2.0) cl = high_march(d, 5, ign(p));
#endif
        cl = lerp(cl, float4(0, 0, 0, 1), saturate(lc * fill));
        c = c * cl.w + cl.rgb;
    }
    return float4(c * alpha, alpha);
}

float4 PSSkyAerialSurface(SkyOut i) : SV_Target0 {
#ifdef SKY_PANORAMA
    discard;
    return 0;
#else
    float2 p = i.pos.xy;
    int2 ip = int2(p);
    float depth = scene_depth(ip);
    if (!in_window(p) || depth <= 0.0) discard;
    float3 v = view_ray(p) * (screen.z / depth);
    float3 dw = to_world(v);
    float dist = length(dw);
    float O = 1.0 / screen.w;
    float void_dist = void_distance(p);
    bool surround = edge2.x > 0.5;
    int kind = land_kind();
    // Nearer than every distance at which the pass changes a pixel: left alone.
    bool slab = frame.w >= 2.0 && slab_present();
    float d_min = slab ? 0.0 : 1e30;
    if (haze.x > 0.0 && haze.w > 0.0) d_min = min(d_min, haze_tint.w);
    if (flags.z > 0.0 || high_shadows_on()) d_min = min(d_min, backdrop.x);
    if (edge.x > 0.0 && void_dist <= edge.z * (surround ? 1.2 : 1.8) + 2.0) {
        if (!surround) d_min = min(d_min, 0.8 * backdrop.x);
        if (surround || kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6) d_min = min(d_min, 0.9 * O);
        if (dbg.z > 0.0) d_min = min(d_min, 1.1 * O);
    }
    if (dist <= d_min) discard;
    float3 d = dw / max(dist, 1e-6);
    float4 a = aerial_haze(d, dist, v.z);
    float op = 1.0 - a.w;
    float3 inscatter = a.rgb;
    float transmittance = a.w;
    float3 c0 = colour_tex.Load(int3(ip, 0)).rgb;
    if (op > 1e-5) {
        float3 h = inscatter / max(op, 1e-4);
        float lh = luminance(h), lc = luminance(c0);
        float s = lerp(1.0, min(lh, lc) / max(max(lh, lc), 1e-3), 0.85);
        inscatter *= s;
        transmittance = 1.0 - op * s;
    }
    // The backdrop filter: far art softened by an edge-keeping blur of its
    // own colours (taps of a different colour or depth weigh little).
    float wb = smoothstep(backdrop.x, backdrop.y, dist) * flags.z;
    float3 filtered = c0;
    float w = 0.0;
    if (wb > 0.01) {
        int r = frame.w >= 2.0 ? 2 : 1;
        float spacing = max(round(backdrop.z / (2.0 * float(r))), 1.0);
        float z = v.z;
        float3 sum = 0.0;
        float total = 0.0;
        for (int y = -2; y <= 2; ++y) {
            for (int x = -2; x <= 2; ++x) {
                if (abs(x) + abs(y) > r) continue;
                float2 tp = clamp(p + float2(x, y) * spacing, window.xy, window.zw - 1.0);
                int2 it = int2(tp);
                float3 c = colour_tex.Load(int3(it, 0)).rgb;
                float3 dc = c - c0;
                float wt = exp(-4000.0 * dot(dc, dc)) * exp(-float(x * x + y * y) / (float(r * r) + 0.5));
                float td = scene_depth(it);
                if (td > 0.0) wt *= saturate(1.0 - abs(screen.z / td - z) / (0.12 * z));
                sum += c * wt;
                total += wt;
            }
        }
        filtered = sum / max(total, 1e-6);
        w = wb;
    }
    // The clouds: the slab above the surface (marched here, or the resolved
    // half-resolution march) with its shadow on the surface beneath it, and
    // the high layer's shadows on far art.
    float3 surface = camera_pos() + dw;
    float4 cl = float4(0, 0, 0, 1);
    float shade = 1.0;
    if (slab) {
#ifdef SKY_CLOUD_HALF
        cloud_upsample(p, dist, cl, shade);
#else
        cl = slab_march(d, dist, 6, ign(p));
        shade = slab_shade(surface);
#endif
    }
    shade *= high_shadow(surface, dist);
    float3 src = (filtered * w * transmittance * shade + inscatter) * cl.w + cl.rgb;
    float keep = (1.0 - w) * transmittance * cl.w * shade;
    // The edge of the map: far surfaces next to the void turn into what
    // lies beyond it, seen along the ray of the chosen empty pixel (in
    // surround mode, that pixel's own colour).
    float2 look;
    float ef = edge_fade(p, dist, surface.y, void_dist, false, look);
    if (ef > 0.0) {
        float3 colour;
        if (surround) {
            int2 lp = clamp(int2(look), int2(window.xy), int2(window.zw) - 1);
            colour = colour_tex.Load(int3(lp, 0)).rgb;
        } else {
            float lc;
            colour = beyond(world_dir(look), look, lc);
        }
        src = src * (1.0 - ef) + colour * ef;
        keep *= 1.0 - ef;
    }
    if (keep > 0.9985 && max(src.r, max(src.g, src.b)) < 0.0015) discard;
    return float4(src, 1.0 - keep);
#endif
}
)";

// Seed of the hash chain in sky_shader_key. A different value changes the keys and file names, so
// results cached under the old names are no longer matched.
constexpr std::uint64_t kKeyStart = 0x5B1E0C3A9D27F461ull;

}  // namespace

// Describes the bindings the text declares: b0 for SkyCB, t0 for the scene colour, t1 for the
// scene depth and t2 for skylut. The texture bound at t0 cannot be the one being drawn to, since a
// draw may not read its own render target; the passes sample neighbouring colours from it, so it
// has to be a separate copy. The depth at t1 likewise has to be in a readable state during the
// draw.
gpu::RootSignatureDesc sky_root_signature(bool cloud_half) {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The position in this list is the root index that draw code binds with: 0 is the constants, 1
    // colour, 2 depth, 3 skylut and 4 the buffer at t7. Reordering the rows therefore breaks
    // callers without any compile error. The buffer at t2 is bound by address and carries no size,
    // so it has to hold at least 18 float4 entries: the text reads 0 to 15 as the colour ramp, 16
    // for its measured values and 17 for the horizon band.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::pixel},
                    {Kind::table, 1, 1, gpu::Visibility::pixel},
                    {Kind::shader_resource, 2, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 7, 1, gpu::Visibility::pixel}};
    // Appended last, so indices 0 to 4 mean the same in both layouts and this table is index 5. It
    // covers two registers, t3 and t4, so its two descriptors have to sit next to each other in
    // the heap. The same choice in sky_macros defines SKY_CLOUD_HALF, which makes the entry points
    // call cloud_upsample instead of marching the clouds; the layout and the macro are meant to be
    // switched together.
    if (cloud_half) d.parameters.push_back({Kind::table, 3, 2, gpu::Visibility::pixel});
    return d;
}

// Joined on the first call and then shared, so both the hash and the compiler can work from the
// same string. Initialising a function-local static is thread-safe in C++, and the reference stays
// valid for the rest of the run. The text is the same for every variant; what differs between
// variants is decided by the macros at compile time.
const std::string& sky_shader_text() {
    // HLSL needs a function declared before its use, which fixes this order. The head declares the
    // constants, textures and helpers such as sky_lut and world_dir; the entry points at the end
    // call beyond, void_distance, edge_fade, slab_march and others that the head does not define,
    // so the middle pieces have to supply them. A name defined in two pieces would clash, because
    // the compiler sees one source.
    static const std::string text = std::string(kHead) + sky_beyond_text() + sky_cloud_text() + kEntries;
    // Pipelines using this text have to blend premultiplied colour: the two aerial entry points
    // return light already scaled, with the covered share in alpha. For the surface pass a keep of
    // 0.6 returns alpha 0.4, and the target has to be multiplied by 1 - 0.4 before the returned
    // colour is added. The two passes split the window by depth, zero or less to one and above
    // zero to the other, so a pixel is not handled by both, provided both read the same depth.
    return text;
}

// The text tests these names with #ifdef, so a feature is turned off by leaving its macro out;
// defining it as 0 would still turn it on. With all three arguments false the list is empty and
// the plain single-sample build results.
std::vector<std::pair<std::string, std::string>> sky_macros(bool multisampled, bool panorama, bool cloud_half) {
    std::vector<std::pair<std::string, std::string>> m;
    // Declares the depth as Texture2DMS and loads sample 0 only, so an edge pixel is classed as
    // covered or empty by that one sample. The flag has to match the depth view bound at t1,
    // because a multisampled view cannot be read through a Texture2D declaration.
    if (multisampled) m.emplace_back("SKY_MS", "1");
    // Replaces two marches: the high clouds over empty pixels and the slab over surfaces. In this
    // build the high clouds also need dbg.y above 0.5, while the marching build tests frame.w
    // instead, so the constants have to be filled to suit the build.
    if (cloud_half) m.emplace_back("SKY_CLOUD_HALF", "1");
    // In this build PSSkyAerialSurface discards every pixel, and PSSkyAerialEmpty skips its
    // window, depth and crack tests and covers the whole target with alpha 1. world_dir also turns
    // the view towards the sun's heading when dbg.x is not zero, and open_sky returns 1 whatever
    // was measured.
    if (panorama) m.emplace_back("SKY_PANORAMA", "1");
    return m;
}

// The macros themselves are not hashed; variant stands in for them. Callers therefore have to give
// each combination of macros its own number, or two different builds of one entry point would
// share a key and a file name.
std::uint64_t sky_shader_key(const std::string& entry, unsigned variant) {
    const std::string& text = sky_shader_text();
    // Hashes the whole joined text, so an edit to any piece, even a comment inside the HLSL, gives
    // new keys for all entry points. The first result seeds the second call, which carries on the
    // same chain over the entry name; PSSkyBackground and PSSkyAerialEmpty thus get different keys
    // from the same text.
    std::uint64_t k = gpu::fnv1a64(gpu::fnv1a64(kKeyStart, text.data(), text.size()), entry.data(), entry.size());
    // Hashes the bytes of variant as they lie in memory, so the result depends on the size and
    // byte order of unsigned on the machine that computes it.
    return gpu::fnv1a64(k, &variant, sizeof variant);
}

// Recomputes the key on each call, which means hashing the full shader text again; a caller that
// needs the name often does better to keep it.
std::string sky_shader_file(const std::string& entry, unsigned variant) {
    // Sixteen hex digits for the 64-bit key and one terminating null.
    char hex[17];
    // Zero padding keeps the digits at a fixed width: a key of 0x1F becomes fourteen zeros and
    // then 1f. The cast is there because uint64_t is unsigned long on some platforms, while the
    // format expects unsigned long long.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sky_shader_key(entry, variant)));
    // Entry and variant are already part of the hash and are repeated here to keep the name
    // readable. Entry PSSkyBackground with variant 1 gives sky_PSSkyBackground_1_, the sixteen
    // digits and .cso.
    return "sky_" + entry + "_" + std::to_string(variant) + "_" + hex + ".cso";
}

}  // namespace qel::atmosphere
