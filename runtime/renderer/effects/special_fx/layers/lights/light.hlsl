// The effect lights: one screen-space quad per light (VSLight); the pixel
// shader rebuilds the scene point from the depth and multiplies the colour by
// one plus the light it gets (PSLight). SP_SAMPLES is the sample count of the
// scene depth and colour.

#ifndef SP_SAMPLES
#define SP_SAMPLES 1
#endif
cbuffer LightCB : register(b0) { float4 vproj; float4 scr; float4 tgt; float4 tm; float4 lpos[32]; float4 lcol[32]; };
#if SP_SAMPLES > 1
Texture2DMS<float> depth_tex : register(t0);
#else
Texture2D<float> depth_tex : register(t0);
#endif

struct VOut {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

static const float2 kCorner[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};

float4 project(float3 v) {
    float4 c = float4((v.x * vproj.x + vproj.z * v.z) * 2.0 / scr.x - v.z,
                      (v.y * vproj.y + vproj.w * v.z) * 2.0 / scr.y - v.z, scr.z, v.z);
    c.xy += tm.xy * c.w;
    return c;
}

VOut VSLight(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    float3 c = lpos[iid].xyz;
    float r = lpos[iid].w;
    float2 k = kCorner[vid];
    VOut o;
    o.id = iid;
    if (c.z + r <= 2.6 * scr.z) {
        o.pos = float4(2, 2, 2, 1);
    } else if (c.z - r <= 2.6 * scr.z) {
        o.pos = float4(k, 0.5, 1);
    } else {
        float zq = c.z - r;
        float s = zq / c.z;
        o.pos = project(float3((c.xy + k * r * 1.35) * s, zq));
    }
    return o;
}

// On a multisampled scene the pass is shaded per sample: each sample takes
// the light of its own depth, so at an edge only the samples the surface
// covers are lit and a sample without depth keeps its colour.
#if SP_SAMPLES > 1
float4 PSLight(VOut i, uint sample_index : SV_SampleIndex) : SV_Target0 {
#else
float4 PSLight(VOut i) : SV_Target0 {
#endif
    int2 p = int2(i.pos.xy);
#if SP_SAMPLES > 1
    float d = depth_tex.Load(p, int(sample_index));
#else
    float d = depth_tex.Load(int3(p, 0));
#endif
    float z = d > 1e-9 ? scr.z / d : 1e30;
    float2 ndc = float2(i.pos.x * tgt.z * 2.0 - 1.0, 1.0 - i.pos.y * tgt.w * 2.0) - tm.xy;
    float sx = (ndc.x + 1.0) * scr.x * 0.5, sy = (ndc.y + 1.0) * scr.y * 0.5;
    float zc = min(z, 1e6);
    float3 P = float3((sx - vproj.z) / vproj.x * zc, (sy - vproj.w) / vproj.y * zc, zc);
    float3 n = normalize(cross(ddy(P), ddx(P)) + 1e-9);
    // A seen surface faces the camera (the view's origin): the sign of the
    // cross product follows the projection's y direction, which differs
    // between the game's screen (y down) and the renderer's (y up).
    if (dot(n, P) > 0.0) n = -n;
    if (d <= 1e-9) return float4(0, 0, 0, 0);
    float3 L = lpos[i.id].xyz - P;
    float r = lpos[i.id].w;
    float dist2 = dot(L, L);
    if (dist2 >= r * r) return float4(0, 0, 0, 0);
    float f = saturate(1.0 - dist2 / (r * r));
    float ndl = saturate(dot(n, L / sqrt(max(dist2, 1e-6))) * 0.85 + 0.15);
    return float4(min(lcol[i.id].rgb * f * f * ndl * tm.z, tm.w), 0);
}
