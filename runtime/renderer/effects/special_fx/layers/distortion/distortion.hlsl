// The distortion layer: shockwave rings, heat haze and shimmer bending the
// finished picture, read from a copy of the colour target (VSDistort,
// PSDistort).
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.hlsli"
struct DI { float4 a; float4 b; float4 c; };
StructuredBuffer<DI> inst : register(t3);

static const float2 kQuad[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};

struct VOut {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

VOut VSDistort(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    DI d = inst[iid];
    float hw = d.a.z * 1.25 + d.b.y + 2.0;
    float hh = (d.a.w > 1.5 ? d.c.x : d.a.z) * 1.25 + d.b.y + 2.0;
    VOut o;
    o.pos = pixel_clip(d.a.xy + kQuad[vid] * float2(hw, hh));
    o.id = iid;
    return o;
}

float4 PSDistort(VOut i) : SV_Target0 {
    DI d = inst[i.id];
    float2 px = i.pos.xy;
    float2 q = px;
    if (tm.z < -0.5) q = floor(px * 0.25) * 4.0 + 2.0;
    else if (tm.z <= 0.5) q = floor(px * 0.5) * 2.0 + 1.0;
    float2 rel = q - d.a.xy;
    float R = max(d.a.z, 1.0);
    float zs = scene_z(int2(q));
    float2 offset = float2(0, 0);
    float edge = 0.0;
    float occlusion = smoothstep(d.b.z - 1.5 * d.b.w, d.b.z - 0.5 * d.b.w, zs);
    if (d.a.w < 0.5) {
        float r = length(rel);
        float2 dir = rel / max(r, 0.001);
        float t = d.b.x;
        float front = R * (0.15 + 0.85 * (1.0 - (1.0 - t) * (1.0 - t)));
        float w = R * (0.10 + 0.12 * t);
        float x = (r - front) / w;
        float g = exp(-x * x);
        float fade = pow(1.0 - t, 1.3) * d.c.z;
        offset = dir * (d.b.y * fade * x * g * 1.7);
        edge = g * fade;
    } else if (d.a.w < 1.5) {
        float2 n = rel / R;
        float m = saturate(1.0 - dot(n, n));
        float up = saturate(0.7 - n.y);
        float2 uv = n * 3.0 + float2(d.c.y, scr.w * 1.6);
        float2 shake = float2(vnoise(uv), vnoise(uv + 17.3)) - 0.5;
        offset = shake * (2.0 * d.b.y * m * m * up * d.c.z);
    } else {
        float2 n = rel / float2(R, max(d.c.x, 1.0));
        float m = saturate(1.0 - dot(n, n));
        float band = 1.0 - smoothstep(0.6, 1.0, abs(zs - d.b.z) / max(d.b.w, 0.001));
        float2 uv = n * float2(5.0, 9.0) + float2(d.c.y, scr.w * 2.2);
        float2 shake = float2(vnoise(uv), vnoise(uv + 9.1)) - 0.5;
        offset = shake * (2.0 * d.b.y * m * band * d.c.z);
        edge = 0.4 * m * band * d.c.z;
        occlusion = 1.0;
    }
    offset *= occlusion;
    float mag = length(offset);
    float fringe = min(1.5, 0.3 * mag) * saturate(3.0 * edge * occlusion);
    float alpha = saturate(2.0 * mag + fringe);
    if (alpha < 0.004) discard;
    float2 dir = mag > 1e-4 ? offset / mag : float2(1, 0);
    float2 p = clamp_window(px + offset);
    float g = tex1.SampleLevel(lin, p * tgt.zw, 0).g;
    float r = tex1.SampleLevel(lin, clamp_window(p + dir * fringe) * tgt.zw, 0).r;
    float b = tex1.SampleLevel(lin, clamp_window(p - dir * fringe) * tgt.zw, 0).b;
    return float4(r, g, b, alpha);
}
