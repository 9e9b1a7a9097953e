// Appended to the sky text compiled with SKY_CLOUD_HALF (which declares
// this frame's march at t3..t4).
#include "sky.hlsl"
cbuffer SkyCloudCB : register(b2) {
    float4 pw2v[3];
    float4 pviewp, pmisc, hsize, cmisc;
};
Texture2D<float4> cl_ha : register(t5);
Texture2D<float2> cl_hb : register(t6);
RWTexture2D<float4> cl_out_a : register(u1);
RWTexture2D<float2> cl_out_b : register(u2);

float2 cloud_pixel(int2 q) { return float2(min(q * 2 + int2(cmisc.xy), int2(rtsize.xy) - 1)) + 0.5; }

// Texel (x, y) looks at pixel (2x + ox, 2y + oy); the checkerboard of this
// frame's parity is marched, the rest records its distance only.
[numthreads(8, 8, 1)]
void CSCloudMarch(uint3 id : SV_DispatchThreadID) {
    if (id.x >= uint(hsize.x) || id.y >= uint(hsize.y)) return;
    float2 p = cloud_pixel(int2(id.xy));
    bool marched = ((id.x + id.y) & 1u) == uint(cmisc.w);
    float4 a = float4(0, 0, 0, 1);
    float2 b = float2(0, 1);
    if (in_window(p)) {
        float depth = scene_depth(int2(p));
#ifdef SKY_PANORAMA
        depth = 0.0;
#endif
        float3 d = world_dir(p);
        if (depth <= 0.0) {
            if (hcl.x > 0.5 && flags.y >= 0.25 && d.y > 0.03) {
                b.x = high_mid_distance(d);
                if (marched) a = high_march(d, int(cmisc.z), ign(p));
            }
        } else if (slab_present()) {
            float3 dw = to_world(view_ray(p) * (screen.z / depth));
            float dist = length(dw);
            b.x = dist;
            if (marched) {
                a = slab_march(dw / max(dist, 1e-6), dist, int(cmisc.z), ign(p));
                b.y = slab_shade(camera_pos() + dw);
            }
        }
        if (!marched) a = float4(0, 0, 0, -1);
    }
    cl_out_a[id.xy] = a;
    cl_out_b[id.xy] = b;
}

float4 history_colour(int2 q) { return cl_ha.Load(int3(q, 0)); }
float history_shade(int2 q) { return cl_hb.Load(int3(q, 0)).y; }

// The range and sum of the marched neighbours around a texel.
struct NeighbourStats {
    float4 lo, hi, mean;
    float slo, shi, smean;
    int n;
};

void add_neighbour(int2 t, inout NeighbourStats ns) {
    float4 na = cl_a.Load(int3(t, 0));
    float2 nb = cl_b.Load(int3(t, 0));
    if (na.w < 0.0 || nb.x <= 0.0) return;
    ns.lo = min(ns.lo, na);
    ns.hi = max(ns.hi, na);
    ns.mean += na;
    ns.slo = min(ns.slo, nb.y);
    ns.shi = max(ns.shi, nb.y);
    ns.smean += nb.y;
    ++ns.n;
}

// A marched texel keeps its value, an unmarched one takes its marched
// neighbours' mean; both blend with the reprojected history, clamped to the
// neighbourhood's range.
[numthreads(8, 8, 1)]
void CSCloudResolve(uint3 id : SV_DispatchThreadID) {
    int2 size = int2(hsize.xy);
    int2 q = int2(id.xy);
    if (q.x >= size.x || q.y >= size.y) return;
    float4 a = cl_a.Load(int3(q, 0));
    float2 b = cl_b.Load(int3(q, 0));
    if (b.x <= 0.0) {
        cl_out_a[q] = float4(0, 0, 0, 1);
        cl_out_b[q] = float2(0, 1);
        return;
    }
    NeighbourStats ns;
    ns.lo = 1e9, ns.hi = -1e9, ns.mean = 0.0;
    ns.slo = 1e9, ns.shi = -1e9, ns.smean = 0.0;
    ns.n = 0;
    if (all(q > 0) && all(q < size - 1)) {
        // Inside the texture only the neighbours of this frame's marched
        // checkerboard can count (the others hold no march or no
        // distance): a marched texel's are itself and its diagonals, an
        // unmarched one's its four sides, taken in the same order.
        bool own = ((uint(q.x + q.y) & 1u) == uint(cmisc.w));
        [unroll] for (int j = 0; j < 5; ++j) {
            int k = own ? 2 * j : 2 * j + 1;
            if (k < 9) add_neighbour(q + int2(k % 3 - 1, k / 3 - 1), ns);
        }
    } else {
        [unroll] for (int k = 0; k < 9; ++k)
            add_neighbour(clamp(q + int2(k % 3 - 1, k / 3 - 1), int2(0, 0), size - 1), ns);
    }
    float4 lo = ns.lo, hi = ns.hi, mean = ns.mean;
    float slo = ns.slo, shi = ns.shi, smean = ns.smean;
    int n = ns.n;
    bool marched = a.w >= 0.0;
    float4 colour = marched ? a : (n > 0 ? mean / float(n) : float4(0, 0, 0, 1));
    float shade = marched ? b.y : (n > 0 ? smean / float(n) : 1.0);
    if (pmisc.z < 1.0 && n > 0) {
        float3 wp = camera_pos() + world_dir(cloud_pixel(q)) * b.x;
        float3 v = float3(dot(pw2v[0].xyz, wp) + pw2v[0].w, dot(pw2v[1].xyz, wp) + pw2v[1].w,
                          dot(pw2v[2].xyz, wp) + pw2v[2].w);
        if (v.z > screen.z) {
            float2 g = float2(v.x / v.z * pviewp.x + pviewp.z, v.y / v.z * pviewp.y + pviewp.w);
            float2 tp = float2(g.x * rtsize.x / screen.x + pmisc.x, (384.0 - g.y) * rtsize.y / 384.0 + pmisc.y);
            float2 h = (tp - 1.0) * 0.5;
            if (h.x >= -0.5 && h.y >= -0.5 && h.x <= float(size.x) - 0.5 && h.y <= float(size.y) - 0.5) {
                float2 base = floor(h), f = h - base;
                int2 i0 = clamp(int2(base), int2(0, 0), size - 1), i1 = clamp(int2(base) + 1, int2(0, 0), size - 1);
                float4 hc = lerp(lerp(history_colour(i0), history_colour(int2(i1.x, i0.y)), f.x),
                                 lerp(history_colour(int2(i0.x, i1.y)), history_colour(i1), f.x), f.y);
                float hs = lerp(lerp(history_shade(i0), history_shade(int2(i1.x, i0.y)), f.x),
                                lerp(history_shade(int2(i0.x, i1.y)), history_shade(i1), f.x), f.y);
                hc = clamp(hc, lo - 0.004, hi + 0.004);
                hs = clamp(hs, slo - 0.01, shi + 0.01);
                colour = marched ? lerp(hc, colour, pmisc.z) : hc;
                shade = marched ? lerp(hs, shade, pmisc.z) : hs;
            }
        }
    }
    cl_out_a[q] = colour;
    cl_out_b[q] = float2(b.x, shade);
}
