#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
RWTexture2D<uint> map_a : register(u0);
RWTexture2D<float4> map_d : register(u1);
// The scene's surface heights into the map cells they fall in: after a
// reset every pixel, while the maps continue one pixel in four each way.
// Pixels of one cell race: the highest surface is kept (the stored value is
// the height's float bits, positive, so they order as unsigned integers).
[numthreads(8, 8, 1)]
void CSFogSplat(uint3 id : SV_DispatchThreadID) {
    uint stride = lf.w > 0.5 ? 1u : 4u;
    float2 pixel = window.xy + float2(id.xy * stride) + 0.5;
    if (any(pixel >= window.zw)) return;
    float z = view_depth(int2(pixel));
    if (z >= vol.w * 0.999) return;
    float3 w = to_world(view_point(pixel, z));
    int2 c;
    if (!map_cell(w, c)) return;
    InterlockedMax(map_a[c], asuint(max(w.y - lf_map.w + 4096.0, 0.0)));
    map_d[c] = float4(map_d[c].xyz, 1.0);
}
