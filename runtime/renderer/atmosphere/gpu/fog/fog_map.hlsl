#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
RWTexture2D<uint> map_a : register(u0);
RWTexture2D<float4> map_b : register(u1);
RWTexture2D<float4> map_src : register(u2);
RWTexture2D<float4> map_dst : register(u3);
RWTexture2D<float4> map_e : register(u4);
float4 src_at(int2 c) { return map_src[clamp(c, 0, int(map_size()) - 1)]; }
// One step of the map sequence, by mode (pc.x): 0 clears, 1 gathers the
// sources' ground weight and the surface height per cell, 2 and 3 blur
// across and along over pc.y cells, 4 and 5 relax towards the gathered
// weight, 6 writes the finished map E.
[numthreads(8, 8, 1)]
void CSFogMap(uint3 id : SV_DispatchThreadID) {
    int2 c = int2(id.xy);
    if (any(id.xy >= map_size())) return;
    uint mode = pc.x;
    if (mode == 0u) {
        map_a[c] = 0u;
        map_dst[c] = 0.0;
        return;
    }
    if (mode == 1u) {
        float3 w = cell_centre(c);
        float ground = 0.0, tint = 0.0;
        for (uint i = 0; i < (uint)lf_counts.z; ++i) {
            float4 s = lf_src[2 * i], k = lf_src[2 * i + 1];
            float r = max(s.w, 0.1);
            float2 h = w.xz - s.xz;
            float fall = exp(-dot(h, h) / (r * r));
            ground += max(k.x, 0.0) * fall;
            tint += lf_tsrc[i].w * fall;
        }
        uint a = map_a[c];
        float height = a != 0u ? asfloat(a) - 4096.0 + lf_map.w : lf_floor.x;
        map_b[c] = float4(ground, tint, height, 1.0);
        map_dst[c] = float4(ground, 0, 0, 0);
        return;
    }
    if (mode <= 3u) {
        int r = int(pc.y);
        int2 step = mode == 2u ? int2(1, 0) : int2(0, 1);
        float4 sum = 0.0;
        for (int k = -r; k <= r; ++k) sum += src_at(c + step * k);
        map_dst[c] = sum / float(2 * r + 1);
        return;
    }
    if (mode <= 5u) {
        float4 n = (src_at(c + int2(1, 0)) + src_at(c - int2(1, 0)) + src_at(c + int2(0, 1)) + src_at(c - int2(0, 1))) * 0.25;
        map_dst[c] = lerp(n, float4(map_b[c].x, 0, 0, 0), 0.1 * float(pc.y));
        return;
    }
    map_e[c] = float4(src_at(c).x, map_b[c].z, map_b[c].y, 1.0);
}
