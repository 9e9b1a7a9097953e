// The header of the post layers (ribbon, echo, distortion, screen, rim):
// LayerCB at b0, the scene depth at t0 (multisampled when SP_SAMPLES > 1),
// tex1 at t1, tex2 at t2, the linear sampler at s0, and the helpers the
// layers share.
#pragma once
#ifndef SP_SAMPLES
#define SP_SAMPLES 1
#endif
cbuffer LayerCB : register(b0) {
    float4 vproj; float4 scr; float4 tgt; float4 tm; float4 win; float4 prm[59];
};
#if SP_SAMPLES > 1
Texture2DMS<float> depth_tex : register(t0);
#else
Texture2D<float> depth_tex : register(t0);
#endif
Texture2D<float4> tex1 : register(t1);
Texture2D<float4> tex2 : register(t2);
SamplerState lin : register(s0);

float scene_depth(int2 p) {
#if SP_SAMPLES > 1
    return depth_tex.Load(p, 0);
#else
    return depth_tex.Load(int3(p, 0));
#endif
}
float scene_z(int2 p) {
    float d = scene_depth(p);
    return d > 1e-9 ? scr.z / d : 1e30;
}
float4 project(float3 v) {
    float sx = v.x * vproj.x + vproj.z * v.z;
    float sy = v.y * vproj.y + vproj.w * v.z;
    float4 c = float4(sx * 2.0 / scr.x - v.z, sy * 2.0 / scr.y - v.z, scr.z, v.z);
    c.xy += tm.xy * c.w;
    return c;
}
float4 pixel_clip(float2 px) {
    return float4(px.x * tgt.z * 2.0 - 1.0, 1.0 - px.y * tgt.w * 2.0, 0.5, 1.0);
}
float2 clamp_window(float2 px) {
    return clamp(px, win.xy + 0.5, win.zw - 0.5);
}
float hash21(float2 p) {
    p = frac(p * float2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return frac(p.x * p.y);
}
float vnoise(float2 p) {
    float2 i = floor(p);
    float2 f = frac(p);
    float a = hash21(i), b = hash21(i + float2(1, 0)), c = hash21(i + float2(0, 1)), d = hash21(i + float2(1, 1));
    float2 u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(a, b, u.x), lerp(c, d, u.x), u.y);
}
