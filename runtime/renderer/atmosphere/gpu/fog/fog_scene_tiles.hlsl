#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
#include "fog_scene_colour.hlsli"
RWTexture2D<float4> tiles : register(u0);
// The mean colour of each of 32 x R tiles over the window.
[numthreads(8, 8, 1)]
void CSFogScene(uint3 id : SV_DispatchThreadID) {
    if (id.x >= 32u || id.y >= (uint)lf_scene.y) return;
    float2 size = (window.zw - window.xy) * float2(lf_scene.z, lf_scene.w);
    float3 sum = 0.0;
    for (uint j = 0; j < 4u; ++j)
        for (uint i = 0; i < 4u; ++i) {
            float2 p = window.xy + (float2(id.xy) + (float2(i, j) + 0.5) / 4.0) * size;
            sum += colour_at(int2(min(p, rtsize.xy - 1.0))).rgb;
        }
    sum /= 16.0;
    tiles[id.xy] = float4(sum, luma(sum));
}
