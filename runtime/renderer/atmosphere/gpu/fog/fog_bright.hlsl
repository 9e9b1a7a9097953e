#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
#include "fog_scene_colour.hlsli"
RWTexture2D<float> bright : register(u0);
// Luminance at half resolution.
[numthreads(8, 8, 1)]
void CSFogBright(uint3 id : SV_DispatchThreadID) {
    uint2 half_size = (uint2(rtsize.xy) + 1u) / 2u;
    if (any(id.xy >= half_size)) return;
    float3 sum = 0.0;
    for (uint k = 0; k < 4u; ++k) sum += colour_at(int2(min(id.xy * 2u + uint2(k & 1u, k >> 1), uint2(rtsize.xy) - 1u))).rgb;
    bright[id.xy] = luma(sum * 0.25);
}
