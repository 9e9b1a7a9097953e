#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
Texture2D<float4> volume_in : register(t2);
RWTexture2D<float4> integrated : register(u0);
RWTexture2D<float> column : register(u1);
// Front to back through each froxel column: the light gathered and the
// transmittance left at the far side of every slice, and the distance at
// which half the scene is hidden.
[numthreads(8, 8, 1)]
void CSFogIntegrate(uint3 id : SV_DispatchThreadID) {
    uint3 g = froxels();
    if (any(id.xy >= g.xy)) return;
    float dz = slice_step();
    float trans = 1.0, half_at = vol.w;
    float3 light = 0.0;
    for (uint k = 0; k < g.z; ++k) {
        int2 at = int2(id.x, k * g.y + id.y);
        float4 v = volume_in.Load(int3(at, 0));
        float absorbed = 1.0 - exp(-v.w * dz);
        float3 c = v.w > 1e-6 ? v.rgb / v.w : 0.0;
        light += trans * absorbed * c;
        float next = trans * (1.0 - absorbed);
        if (trans >= 0.5 && next < 0.5) half_at = slice_near() + (k + 1) * dz;
        trans = next;
        integrated[at] = float4(light, trans);
    }
    column[id.xy] = half_at;
}
