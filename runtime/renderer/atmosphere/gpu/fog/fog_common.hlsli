// The fog's constant blocks, the scene depth and the fog density, shared by
// the screen-space fog and the compute passes of the froxel fog. The
// constant blocks mirror VolFrame and FogFrame member for member; every
// member is one 16-byte vector, so the packing is the same on every side.
cbuffer VolFrame : register(b0) {
    float4 viewp, viewp_prev, screen, rtsize, window, jit, light_dir, up_dir, key, fogc, vol, grid, tune, look, bank,
        misc, contact, cstr, ext, c2p0, c2p1, c2p2, v2w0, v2w1, v2w2;
    uint4 srv0, u0, u1;
    float4 fogt[16];
    float4 light_data[72];
    float4 gr_dir, gr_col;
};
#define FOG_CONSTANTS(name, reg) cbuffer name : register(reg)
#include "fog_density.hlsli"
cbuffer FogPass : register(b2) { uint4 pc; };
Texture2D<float> scene_depth : register(t0);

struct FullOut { float4 pos : SV_Position; };

FullOut VSFogFull(uint id : SV_VertexID) {
    FullOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}

// View-space point of a target pixel at view distance z (y up, game units).
float3 view_point(float2 pixel, float z) {
    float gx = pixel.x * screen.x / max(rtsize.x, 1.0);
    float gy = 384.0 - pixel.y * 384.0 / max(rtsize.y, 1.0);
    return float3((gx - viewp.z) / max(viewp.x, 1e-3), (gy - viewp.w) / max(viewp.y, 1e-3), 1.0) * z;
}

// The target pixel a view-space point lands on.
float2 pixel_of(float3 p) {
    float gx = p.x / p.z * viewp.x + viewp.z;
    float gy = p.y / p.z * viewp.y + viewp.w;
    return float2(gx * rtsize.x / max(screen.x, 1.0), (384.0 - gy) * rtsize.y / 384.0);
}

// View distance stored at a pixel (reversed depth: 0 is the far end).
float view_depth(int2 pixel) {
    float d = scene_depth.Load(int3(pixel, 0));
    return d > 1e-6 ? max(screen.z, 1.0) / d : vol.w;
}

// How a fog of colour `colour` dims each channel of what lies behind it,
// relative to its grey extinction: a coloured mist lets its own colour
// through and holds back the others (a white or black one dims all alike);
// the luminance weights keep the overall dimming that of the grey fog.
float3 fog_extinction(float3 colour) {
    float top = max(max(colour.r, colour.g), colour.b);
    if (top <= 1e-5) return float3(1, 1, 1);
    float3 e = 1.0 + 0.8 * (1.0 - colour / top);
    return e / dot(e, float3(0.2126, 0.7152, 0.0722));
}

// The apply's output. With dual-source blending (FOG_DUAL): the light is
// added and the second output multiplies the scene by the coloured
// transmittance (one, second-source colour); without it the scene is dimmed
// by the transmittance's luminance (one, inverse source alpha).
#if defined(FOG_DUAL)
struct FogOut {
    float4 add : SV_Target0;
    float4 mul : SV_Target1;  // the second blend source
};
FogOut fog_out(float3 light, float3 trans) {
    FogOut o;
    o.add = float4(light, 0);
    o.mul = float4(trans, 1);
    return o;
}
#else
struct FogOut {
    float4 add : SV_Target0;
};
FogOut fog_out(float3 light, float3 trans) {
    FogOut o;
    o.add = float4(light, 1.0 - dot(trans, float3(0.2126, 0.7152, 0.0722)));
    return o;
}
#endif

float3 to_world(float3 p) {
    return float3(dot(v2w0, float4(p, 1)), dot(v2w1, float4(p, 1)), dot(v2w2, float4(p, 1)));
}


