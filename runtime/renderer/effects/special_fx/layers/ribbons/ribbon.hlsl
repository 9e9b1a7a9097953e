// The ribbon and tether layer: glowing strips in view space, softened
// against the scene depth (VSRibbon, PSRibbon).
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.hlsli"
struct RV { float4 pos_v; float4 uvs; float4 core; float4 rim; };
StructuredBuffer<RV> verts : register(t3);

struct VOut {
    float4 pos : SV_Position;
    float3 vp : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float3 core : TEXCOORD2;
    float3 rim : TEXCOORD3;
    float3 accent : TEXCOORD4;
};

VOut VSRibbon(uint vid : SV_VertexID) {
    RV r = verts[vid];
    VOut o;
    o.pos = project(r.pos_v.xyz);
    o.vp = r.pos_v.xyz;
    o.uv = r.uvs.xy;
    o.core = r.core.rgb;
    o.rim = r.rim.rgb;
    o.accent = float3(r.core.a, r.rim.a, r.uvs.z);
    return o;
}

float4 PSRibbon(VOut i) : SV_Target0 {
    float v = abs(i.uv.x);
    float a = i.uv.y;
    if (a <= 0.002 || v >= 1.0) return float4(0, 0, 0, 0);
    float zs = scene_z(int2(i.pos.xy));
    float soft = max(0.15, 0.05 * i.vp.z);
    float fade = saturate((zs - i.vp.z) / soft + 0.5);
    float c3 = saturate(1.0 - v);
    float3 colour = lerp(i.rim, i.core, c3 * c3 * c3);
    float edge = smoothstep(0.72, 0.95, v) * (1.0 - smoothstep(0.95, 1.0, v));
    float peak = max(colour.r, max(colour.g, colour.b));
    colour = lerp(colour, i.accent * peak, 0.35 * edge);
    float profile = pow(saturate(1.0 - v * v), 1.5);
    return float4(colour * profile * a * fade, 0);
}
