// Ray-traced lighting passes. Targets and buffers are reached by their
// slot in the renderer's shader-visible heap, as the frame constants name
// them; view space is the renderer's camera space; depth is reversed.
#ifndef RT_FAST
#define RT_FAST 0
#endif
#ifndef RT_ITERATION
#define RT_ITERATION 3
#endif
cbuffer RtFrame : register(b0) {
    float4 viewp, screen, rtsize, light_dir, up_dir, radii, counts, strength, shadeg, light, sky, window, jit,
        temporal, gi_ref, atmosphere, quality;
    uint4 srv0, u0, u1, u2, u3, u4;
    float4 v2w0, v2w1, v2w2, emit;
    uint4 u5, u6, u7;
    float4 light_data[72];
    float4 pt0, pt1, pt2;
    uint4 pu0, pu1;
    float4 c2w0, c2w1, c2w2, w2v0, w2v1, w2v2, pt3, pt4, rl0, rl1, rl2, rl3;
    uint4 u8, u9;
    float4 viewp_prev, c2p0, c2p1, c2p2;
};
cbuffer Pass : register(b1) {
    uint pass_step, pass_src, pass_dst, pass_flags, pass_src_gi, pass_dst_gi, pass_src_dl, pass_dst_dl;
    uint pass_pad0, pass_pad1, pass_pad2, pass_pad3;
};

#include "rt_scene.hlsli"
struct PtLight {
    float4 pos_range, color_intensity, radius;
};
StructuredBuffer<PtLight> pt_lights : register(t4);
// Buffers at the lighting's fixed slots.
RWByteAddressBuffer radiance_cache : register(u31, space7);
RWByteAddressBuffer light_grid_cells : register(u32, space7);
RWByteAddressBuffer restir_lights : register(u39, space7);
RWStructuredBuffer<uint4> gi_reservoirs : register(u36, space7);
RWStructuredBuffer<uint4> gi_reservoirs_prev : register(u37, space7);

static const float kPi = 3.14159265;

uint hash(uint x) {
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}
float rand01(inout uint s) { s = hash(s); return float(s >> 8) * (1.0 / 16777216.0); }
uint seed_of(uint2 p, uint salt) { return hash(p.x * 1973u + p.y * 9277u + uint(screen.w) * 26699u + salt); }

bool in_window(uint2 p) { return p.x >= uint(window.x) && p.y >= uint(window.y) && p.x < uint(window.z) && p.y < uint(window.w); }
uint2 window_pixel(uint2 id) { return id + uint2(window.xy); }

// The view-space position of a pixel from the scene depth (reversed, 1/z).
float3 view_position(uint2 p) {
    float depth = heap_tex[srv0.x].Load(int3(p, 0)).x;
    float z = 1.0 / max(depth, 1e-6);
    float2 ndc = (float2(p) + 0.5 - jit.xy) * rtsize.zw * float2(2, -2) + float2(-1, 1);
    return float3((ndc - viewp.zw) * z / viewp.xy, z);
}
// The G-buffer's view normal, stored octahedrally in its red and green.
float3 view_normal(uint2 p) {
    float2 e = heap_tex[srv0.y].Load(int3(p, 0)).xy * 2 - 1;
    float3 n = float3(e, 1 - abs(e.x) - abs(e.y));
    float t = saturate(-n.z);
    n.x += n.x >= 0 ? -t : t;
    n.y += n.y >= 0 ? -t : t;
    return normalize(n);
}
float3 to_world(float3 v) { return float3(dot(v2w0.xyz, v), dot(v2w1.xyz, v), dot(v2w2.xyz, v)); }
float3 cosine_dir(float3 n, inout uint s) {
    float a = rand01(s) * 2 * kPi, r = sqrt(rand01(s));
    float3 t = normalize(abs(n.y) < 0.9 ? cross(n, float3(0, 1, 0)) : cross(n, float3(1, 0, 0)));
    float3 b = cross(n, t);
    return normalize(t * (r * cos(a)) + b * (r * sin(a)) + n * sqrt(max(0, 1 - r * r)));
}
float luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
float3 mood_curve(float3 c) {
#if RT_RELIGHT
    c = max(rl0.z, pow(max(c, 0), rl0.y) * rl0.x);
    c *= rl1.x;
#endif
    return c;
}


// One thread per radiance cache entry.
[numthreads(64, 1, 1)]
void CSCacheClear(uint3 id : SV_DispatchThreadID) {
    if (id.x <= pu0.z) radiance_cache.Store4(id.x * 16, uint4(0, 0, 0, 0));
}

// The light grid: 24 x 14 x 16 cells over the view, each with a count and
// up to 22 light indices (23 words).
[numthreads(64, 1, 1)]
void CSLightGrid(uint3 id : SV_DispatchThreadID) {
    uint cells = pu1.x * pu1.y * pu1.z;
    if (id.x >= cells) return;
    uint3 c = uint3(id.x % pu1.x, (id.x / pu1.x) % pu1.y, id.x / (pu1.x * pu1.y));
    float z0 = pt2.x * exp2(float(c.z) / pt2.y), z1 = pt2.x * exp2(float(c.z + 1) / pt2.y);
    float2 ndc = (float2(c.xy) + 0.5) / float2(pu1.xy) * 2 - 1;
    float3 centre = float3((ndc - viewp.zw) * (z0 + z1) * 0.5 / viewp.xy, (z0 + z1) * 0.5);
    float reach = (z1 - z0) + length(float2(z1, z1) / viewp.xy) / float(pu1.x);
    uint count = 0;
    for (uint i = 0; i < uint(pt1.w) && count < 22u; ++i) {
        PtLight L = pt_lights[i];
        if (distance(L.pos_range.xyz, centre) < L.pos_range.w + reach) {
            light_grid_cells.Store((id.x * 23u + 1u + count) * 4, i);
            ++count;
        }
    }
    light_grid_cells.Store(id.x * 23u * 4, count);
}

// Temporal accumulation of the traced terms into this frame's history.
[numthreads(8, 8, 1)]
void CSTemporal(uint3 id : SV_DispatchThreadID) {
    uint2 p = window_pixel(id.xy);
    if (!in_window(p)) return;
    // Without history the targets of the last frame are not read at all:
    // a target just made (or left by an earlier renderer on the device) may
    // hold anything, NaN included, and NaN times a zero weight stays NaN.
    bool history = temporal.w > 0;
    float keep = history ? 1 - 1 / temporal.x : 0;
    float2 sa = heap_tex[pass_step].Load(int3(p, 0)).xy;
    float2 now = sa;
    if (history) {
        uint prev = heap_texu[u0.z].Load(int3(p, 0));
        now = lerp(sa, float2(prev & 0xFFFFu, prev >> 16) / 65535.0, keep);
    }
    heap_rwu[u1.x][p] = uint(saturate(now.x) * 65535) | uint(saturate(now.y) * 65535) << 16;
    float4 d = heap_tex[pass_dst].Load(int3(p, 0));
    heap_rw4[u5.w][p] = history ? lerp(d, heap_tex[u5.z].Load(int3(p, 0)), keep) : d;
    heap_rw4[u7.z][p] = d;
    if (pass_flags != 0 && counts.w > 0) {
        float4 g = heap_tex[pass_src].Load(int3(p / 2, 0));
        heap_rw4[u1.y][p] = history ? lerp(g, heap_tex[u0.w].Load(int3(p, 0)), 1 - 1 / temporal.y) : g;
    }
}

// Temporal accumulation of reflections, reprojected into the last view.
[numthreads(8, 8, 1)]
void CSTemporalRefl(uint3 id : SV_DispatchThreadID) {
    uint2 p = window_pixel(id.xy);
    if (!in_window(p)) return;
    float3 pos = view_position(p);
    float3 prev = float3(dot(c2p0, float4(pos, 1)), dot(c2p1, float4(pos, 1)), dot(c2p2, float4(pos, 1)));
    float2 uv = (prev.xy * viewp_prev.xy / max(prev.z, 1e-4) + viewp_prev.zw) * float2(0.5, -0.5) + 0.5;
    float4 now = heap_tex[pass_src].Load(int3(p, 0));
    float4 old = heap_tex[u8.y].SampleLevel(s_clamp, uv, 0);
    bool inside = all(uv >= 0) && all(uv <= 1) && temporal.w > 0;
    heap_rw4[u8.z][p] = inside ? lerp(now, old, 0.85) : now;
}

// One edge-stopping wavelet step of the denoiser (step pass_step pixels).
float4 atrous(uint src, int2 p, float step, float3 n0, float z0) {
    static const float kW[3] = {0.375, 0.25, 0.0625};
    float4 sum = 0;
    float wsum = 0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            int2 q = clamp(p + int2(x, y) * int(step), int2(window.xy), int2(window.zw) - 1);
            float3 n = view_normal(q);
            float z = view_position(q).z;
            float w = kW[abs(x)] * kW[abs(y)] * pow(saturate(dot(n, n0)), 32) * exp(-abs(z - z0) / max(z0 * 0.05, 1e-3));
            sum += heap_tex[src].Load(int3(q, 0)) * w;
            wsum += w;
        }
    return sum / max(wsum, 1e-5);
}

[numthreads(16, 16, 1)]
void CSAtrous(uint3 id : SV_DispatchThreadID) {
    int2 p = int2(window_pixel(id.xy));
    if (!in_window(uint2(p))) return;
    float3 n0 = view_normal(p);
    float z0 = view_position(p).z;
    float step = float(pass_step);
    if (pass_flags & 1u) {
        uint v = heap_texu[pass_src].Load(int3(p, 0));
        heap_rwu[pass_dst][p] = v;
    }
    if (pass_flags & 4u) heap_rw4[pass_dst_gi][p] = atrous(pass_src_gi, p, step, n0, z0);
#if RT_ITERATION < 3
    if (pass_flags & 2u) heap_rw4[pass_dst_dl][p] = atrous(pass_src_dl, p, step, n0, z0);
#endif
}

[numthreads(8, 8, 1)]
void CSAtrousRefl(uint3 id : SV_DispatchThreadID) {
    int2 p = int2(window_pixel(id.xy));
    if (!in_window(uint2(p))) return;
    heap_rw4[pass_dst][p] = atrous(pass_src, p, float(pass_step), view_normal(p), view_position(p).z);
}

// The light map of ReSTIR DI: each light's share of the frame's light.
[numthreads(128, 1, 1)]
void CSRestirLights(uint3 id : SV_DispatchThreadID) {
    uint count = uint(pt1.w);
    for (uint i = id.x; i < 2820u; i += 128u) restir_lights.Store(i * 4, i < count ? i : (count > 0 ? i % count : 0));
}

// ReSTIR GI spatial reuse: the best of a few neighbouring reservoirs.
[numthreads(8, 8, 1)]
void CSRestirGiSpatial(uint3 id : SV_DispatchThreadID) {
    uint half_width = pass_pad1 >> 19;
    uint2 h = uint2(window.xy) / 2 + id.xy;
    if (!in_window(h * 2)) return;
    uint s = seed_of(h, 23);
    float radius = asfloat(pass_pad2) * 0.5;
    uint4 best = gi_reservoirs[(h.y * half_width + h.x) * 2];
    uint taps = (pass_pad1 >> 4) & 15u;
    for (uint k = 0; k < taps; ++k) {
        int2 q = int2(h) + int2((float2(rand01(s), rand01(s)) * 2 - 1) * radius);
        // Neighbours beyond the window's half-resolution edges are the edge's
        // own: a column past the right edge would be the next row's start.
        q = clamp(q, int2(window.xy) / 2, int2(window.zw + 1) / 2 - 1);
        uint4 other = gi_reservoirs[(uint(q.y) * half_width + uint(q.x)) * 2];
        if (asfloat(other.w) > asfloat(best.w)) best = other;
    }
    gi_reservoirs[(h.y * half_width + h.x) * 2 + 1] = best;
    heap_rw4[u0.y][h] = float4(asfloat(best.xyz) * strength.z, 1);
}

// The composite: a full-screen triangle adds the traced light (target 0)
// and darkens the picture by shadow and occlusion (target 1, the blend's
// second source).
struct CompositeIn {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};
CompositeIn VSComposite(uint id : SV_VertexID) {
    CompositeIn o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}
struct CompositeOut {
    float4 add : SV_Target0;
    float4 mul : SV_Target1;
};
CompositeOut PSComposite(CompositeIn i) {
    CompositeOut o;
    uint2 p = uint2(i.pos.xy);
    float2 sa;
    if (u3.z != 0) {
        sa = heap_tex[u2.x].Load(int3(p, 0)).xy;
    } else {
        uint v = heap_texu[u2.x].Load(int3(p, 0));
        sa = float2(v & 0xFFFFu, v >> 16) / 65535.0;
    }
    float3 direct = heap_tex[u6.x].Load(int3(p, 0)).rgb;
    float3 indirect = counts.w > 0 ? heap_tex[u2.y].Load(int3(p, 0)).rgb : 0;
    float3 refl = (u9.y & 3u) != 0 ? heap_tex[u8.w].Load(int3(p, 0)).rgb * pt3.y : 0;
    float shade = lerp(1, sa.x * lerp(1, sa.y, strength.x), 1);
#if !RT_FAST
    if (gi_ref.w != 0) {
        float3 dbg = gi_ref.w == 1 ? sa.xxx : gi_ref.w == 2 ? sa.yyy : gi_ref.w == 3 ? direct : indirect;
        o.add = float4(dbg, 1);
        o.mul = 0;
        return o;
    }
    shade = lerp(shade, 1, atmosphere.y);
#endif
#if RT_CHARACTER
    float mark = heap_tex[srv0.w].Load(int3(p, 0)).a;
    shade = lerp(shade, 1, mark * 0.5);
#endif
    float3 add = (direct + indirect * strength.z + refl) * emit.x / (1 + luma(direct) * pt3.x * 0.1);
#if RT_RELIGHT
    add = mood_curve(add) * rl3.x;
#endif
    o.add = float4(add, 0);
    o.mul = float4(shade.xxx, 1);
    return o;
}
