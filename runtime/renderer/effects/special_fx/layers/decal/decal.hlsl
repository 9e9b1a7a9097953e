// The decal layer: a box per decal projected onto the scene depth (VSDecal,
// PSDecal); the glow goes to the first output, the multiplier to the second.
// SP_SAMPLES is the sample count of the scene depth.

#ifndef SP_SAMPLES
#define SP_SAMPLES 1
#endif
cbuffer DecalCB : register(b0) { float4 vproj; float4 scr; float4 tgt; float4 tm; float4 upv; };
struct Decal { float4 c; float4 ax; float4 ay; float4 az; float4 col; float4 prm; float4 gc; };
StructuredBuffer<Decal> decals : register(t0);
Texture2D<float4> atlas : register(t1);
#define SP_DEPTH_REGISTER t2
#include "runtime/renderer/effects/special_fx/layers/gpu/scene_depth.hlsli"
SamplerState lin : register(s0);

static const uint kCorner[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

struct VOut {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

float4 project(float3 v) {
    float sx = v.x * vproj.x + vproj.z * v.z;
    float sy = v.y * vproj.y + vproj.w * v.z;
    float4 c = float4(sx * 2.0 / scr.x - v.z, sy * 2.0 / scr.y - v.z, scr.z, v.z);
    c.xy += tm.xy * c.w;
    return c;
}

VOut VSDecal(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    Decal d = decals[iid];
    uint i = kCorner[vid];
    float sx = (i & 1) ? 1.0 : -1.0;
    float sy = (i & 4) ? 1.0 : -1.0;
    float sz = (i & 2) ? 1.0 : -1.0;
    float3 p = d.c.xyz + d.ax.xyz * sx * d.ax.w + d.ay.xyz * sy * d.ay.w + d.az.xyz * sz * d.az.w;
    p.z = max(p.z, 0.5 * scr.z);
    VOut o;
    o.pos = project(p);
    o.id = iid;
    return o;
}

struct DecalOut {
    float4 glow : SV_Target0;
    float4 mul : SV_Target1;  // the second blend source
};

DecalOut PSDecal(VOut i) {
    Decal d = decals[i.id];
    float depth = nearest_depth(int2(i.pos.xy));
    bool sky = depth <= 1e-9;
    float z = sky ? 1e30 : scr.z / depth;
    z = min(z, 1e6);
    float2 ndc = float2(i.pos.x * tgt.z * 2.0 - 1.0, 1.0 - i.pos.y * tgt.w * 2.0) - tm.xy;
    float3 vp = float3(((ndc.x + 1.0) * scr.x * 0.5 - vproj.z) * z / vproj.x,
                       ((ndc.y + 1.0) * scr.y * 0.5 - vproj.w) * z / vproj.y, z);
    float3 off = vp - d.c.xyz;
    float3 l = float3(dot(off, d.ax.xyz) / d.ax.w, dot(off, d.ay.xyz) / d.ay.w, dot(off, d.az.xyz) / d.az.w);
    float3 n = normalize(cross(ddx(vp), ddy(vp)) + 1e-9);
    float cr = cos(d.prm.y), sr = sin(d.prm.y);
    float2 g = float2(l.x * cr - l.z * sr, l.x * sr + l.z * cr);
    uint cell = uint(d.c.w);
    float2 corner = float2(cell & 3, cell >> 2) * 0.25;
    float2 uv = corner + (float2(g.x, -g.y) * 0.5 + 0.5) * 0.25;
    float2 dx = ddx(uv), dy = ddy(uv);
    if (sky || any(abs(l) > 1.0)) discard;
    float w = smoothstep(0.55, 0.85, abs(dot(n, upv.xyz))) * (1.0 - smoothstep(0.55, 1.0, abs(l.y))) *
              (1.0 - smoothstep(0.9, 1.0, max(abs(g.x), abs(g.y)))) * d.col.w;
    if (w <= 0.003) discard;
    float2 lo = corner + 0.004, hi = corner + 0.25 - 0.004;
    float4 t = atlas.SampleGrad(lin, clamp(uv, lo, hi), dx, dy);
    float a = t.a * w;
    float3 shade = lerp(float3(t.r, t.r, t.r), d.col.rgb * t.r, t.b);
    DecalOut o;
    o.mul = float4(lerp(float3(1, 1, 1), shade, a * d.prm.z), 1.0);
    o.glow = float4(d.gc.rgb * t.g * a * d.prm.x, 0.0);
    return o;
}
