// Appended to the sky shader text: the helpers (view rays, depth, the
// window) are the sky's own.
#include "sky.hlsl"
RWStructuredBuffer<float4> sky_table : register(u0);
cbuffer SkyMeasureCB : register(b1) {
    uint sky_reset;
};

groupshared uint g_bins[16][4];
groupshared uint g_lit[4];
groupshared uint g_stat[5];  // geometry, far, far above, far below, sky above
groupshared int g_below;

[numthreads(256, 1, 1)]
void CSSkyMeasure(uint t : SV_GroupIndex) {
    if (t < 64) g_bins[t / 4][t % 4] = 0;
    if (t < 4) g_lit[t] = 0;
    if (t < 5) g_stat[t] = 0;
    if (t == 0) g_below = 0;
    GroupMemoryBarrierWithGroupSync();
    for (uint k = t; k < 96u * 54u; k += 256u) {
        float2 g = float2(float(k % 96u), float(k / 96u));
        float2 p = window.xy + (g + 0.5) / float2(96.0, 54.0) * (window.zw - window.xy);
        int2 ip = int2(p);
        float depth = scene_depth(ip);
        float3 v = view_ray(p);
        float mu = normalize(to_world(v)).y;
        if (depth <= 0.0) {
            if (mu > 0.02) InterlockedAdd(g_stat[4], 1u);
            continue;
        }
        InterlockedAdd(g_stat[0], 1u);
        float3 dw = to_world(v * (screen.z / depth));
        if (length(dw) < backdrop.x) continue;
        InterlockedAdd(g_stat[1], 1u);
        if (mu > 0.02) InterlockedAdd(g_stat[2], 1u);
        if (mu < -0.1) {
            InterlockedAdd(g_stat[3], 1u);
            InterlockedAdd(g_below, int(clamp((camera_pos().y + dw.y) * 4.0, -2e6, 2e6)));
        }
        float3 c = saturate(colour_tex.Load(int3(ip, 0)).rgb);
        float x = sign(mu) * sqrt(abs(mu));
        uint b = uint(clamp(round((x + 1.0) * 7.5), 0.0, 15.0));
        uint3 ci = uint3(c * 1023.0 + 0.5);
        InterlockedAdd(g_bins[b][0], ci.r);
        InterlockedAdd(g_bins[b][1], ci.g);
        InterlockedAdd(g_bins[b][2], ci.b);
        InterlockedAdd(g_bins[b][3], 1u);
        float l2 = luminance(c) * luminance(c);
        InterlockedAdd(g_lit[0], uint(c.r * l2 * 4095.0));
        InterlockedAdd(g_lit[1], uint(c.g * l2 * 4095.0));
        InterlockedAdd(g_lit[2], uint(c.b * l2 * 4095.0));
        InterlockedAdd(g_lit[3], uint(l2 * 4095.0));
    }
    GroupMemoryBarrierWithGroupSync();
    if (t != 0) return;

    bool reset = sky_reset != 0u;
    float4 old[19];
    for (int e = 0; e < 19; ++e) old[e] = reset ? float4(0, 0, 0, 0) : sky_table[e];
    sky_table[18] = float4(float(g_stat[4]) / 5184.0, 0, 0, 0);
    float geometry = max(float(g_stat[0]), 1.0);
    float2 stats = float2(saturate((float(g_stat[1]) + 2.0 * float(g_stat[2])) / geometry), float(g_stat[1]) / geometry);
    float3 bins[16];
    bool filled[16];
    int lo = -1, hi = -1;
    for (int i = 0; i < 16; ++i) {
        filled[i] = g_bins[i][3] >= 4u;
        bins[i] = filled[i] ? float3(g_bins[i][0], g_bins[i][1], g_bins[i][2]) / (float(g_bins[i][3]) * 1023.0)
                            : float3(0, 0, 0);
        if (filled[i]) {
            if (lo < 0) lo = i;
            hi = i;
        }
    }
    if (lo < 0) {
        sky_table[16] = reset ? float4(0, 0, 0, 0) : float4(old[16].xy * 0.9, old[16].zw);
        return;
    }
    // Gaps between filled bins are linear; above the highest the zenith
    // deepens and turns bluer, below the lowest it darkens.
    int prev = lo;
    for (int j = lo + 1; j <= hi; ++j) {
        if (!filled[j]) continue;
        for (int m = prev + 1; m < j; ++m) bins[m] = lerp(bins[prev], bins[j], float(m - prev) / float(j - prev));
        prev = j;
    }
    for (int u = hi + 1; u < 16; ++u) bins[u] = bins[u - 1] * float3(0.94, 0.965, 1.0);
    for (int d = lo - 1; d >= 0; --d) bins[d] = bins[d + 1] * 0.97;
    float3 smooth[16];
    for (int s = 0; s < 16; ++s) smooth[s] = (bins[max(s - 1, 0)] + 2.0 * bins[s] + bins[min(s + 1, 15)]) * 0.25;
    float a = (reset || old[16].z < 0.5) ? 1.0 : 0.12;
    for (int n = 0; n < 16; ++n) sky_table[n] = float4(lerp(old[n].rgb, smooth[n], a), 1.0);
    float4 e16 = float4(lerp(old[16].xy, stats, a), 1.0, old[16].w);
    float3 band = g_lit[3] > 0u ? float3(g_lit[0], g_lit[1], g_lit[2]) / float(g_lit[3]) : smooth[8];
    bool known_now = g_stat[3] >= 32u, known_before = old[16].w > 0.5;
    float void_y = known_now ? float(g_below) / (4.0 * float(g_stat[3])) : old[17].w;
    float w17 = (known_before || !known_now) ? lerp(old[17].w, void_y, a) : void_y;
    sky_table[17] = float4(lerp(old[17].rgb, band, a), w17);
    if (known_now || known_before) e16.w = 1.0;
    sky_table[16] = e16;
}
