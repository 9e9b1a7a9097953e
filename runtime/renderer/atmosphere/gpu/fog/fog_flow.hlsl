#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
Texture2D<float4> flow_prev : register(t2);
RWTexture2D<float4> flow_out : register(u0);
// The wind and the actors' pushes per cell, carried over from the last
// frame's flow (moved with the map origin) unless the maps were reset.
[numthreads(8, 8, 1)]
void CSFogFlow(uint3 id : SV_DispatchThreadID) {
    int2 c = int2(id.xy);
    if (any(id.xy >= map_size())) return;
    float3 w = cell_centre(c);
    float2 v = lf_wind.xy * lf_wind.z;
    for (uint a = 0; a < (uint)lf_counts.x; ++a) {
        float4 p = lf_actor[2 * a], m = lf_actor[2 * a + 1];
        float2 h = w.xz - p.xz;
        v += m.xz * saturate(m.w) * exp(-dot(h, h) / max(p.w * p.w, 0.01));
    }
    int2 old = c + int2(lf_org.xy - lf_org.zw);
    bool inside = all(old >= 0) && all(old < int(map_size()));
    float2 prev = inside ? flow_prev.Load(int3(old, 0)).xy : v;
    flow_out[c] = float4(lf.w > 0.5 ? v : lerp(prev, v, 0.2), 0, 1);
}
