#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
Texture2D<float4> integrated_in : register(t2);
// The integrated volume at each pixel's depth, between the two slices
// around it: the light, and the transmittance coloured by the light's hue
// (the fog's colour) through fog_out.
FogOut PSFogApply(FullOut i) {
    uint3 g = froxels();
    float2 f = (i.pos.xy - window.xy) / max(window.zw - window.xy, 1.0) * grid.xy;
    int2 xy = clamp(int2(f), 0, int2(g.xy) - 1);
    float z = min(view_depth(int2(i.pos.xy)), vol.w);
    float s = (z - slice_near()) / max(slice_step(), 1e-4);
    if (s <= 0.0) return fog_out(float3(0, 0, 0), float3(1, 1, 1));
    int k = min(int(s), int(g.z) - 1);
    float4 hi = integrated_in.Load(int3(xy.x, k * int(g.y) + xy.y, 0));
    float4 lo = k > 0 ? integrated_in.Load(int3(xy.x, (k - 1) * int(g.y) + xy.y, 0)) : float4(0, 0, 0, 1);
    float4 v = lerp(lo, hi, saturate(s - k));
    return fog_out(v.rgb, pow(saturate(v.aaa), fog_extinction(v.rgb)));
}
