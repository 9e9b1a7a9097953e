// The rim layer: a glowing outline around a masked figure (VSRim, PSRim).
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.hlsli"
struct RI { float4 a; float4 b; float4 c; float4 d; };
StructuredBuffer<RI> inst : register(t3);
static const float2 kQuad[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};

float4 VSRim(uint vid : SV_VertexID) : SV_Position {
    RI r = inst[0];
    return pixel_clip(r.a.xy + kQuad[vid] * r.a.zw);
}

float mask_at(int2 p) { return tex1.Load(int3(p, 0)).r; }

float4 PSRim(float4 pos : SV_Position) : SV_Target0 {
    RI r = inst[0];
    int2 p = int2(pos.xy);
    float m = mask_at(p);
    if (m < 0.01) return float4(0, 0, 0, 0);
    float zs = scene_z(p);
    float band = max(r.c.x, 0.001);
    float front = smoothstep(0.6, 1.0, (r.b.w - zs) / (3.0 * band));
    float behind = 1.0 - smoothstep(1.0, 2.0, (zs - r.b.w) / band);
    int e = int(r.c.y);
    float mn = min(min(mask_at(p + int2(-e, 0)), mask_at(p + int2(e, 0))), min(mask_at(p + int2(0, -e)), mask_at(p + int2(0, e))));
    float sil = saturate(1.0 - mn / max(m, 0.001));
    return float4(r.b.rgb * m * (1.0 - front) * behind * (r.c.z + (1.0 - r.c.z) * sil), 0);
}
