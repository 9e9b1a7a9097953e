// The traced volume light and contact shadows. Targets are reached by
// their slot in the renderer's shader-visible heap as the constants name
// them (u0, u1: this volume's block; srv0.x: the scene depth). The froxel
// textures stack their slices in one 2D atlas, slice k at rows
// k * kRows .. k * kRows + kRows - 1. View space is the renderer's camera
// space (y up, game units); depth is reversed (near / z).
cbuffer VolFrame : register(b0) {
    float4 viewp, viewp_prev, screen, rtsize, window, jit, light_dir, up_dir, key, fogc, vol, grid, tune, look, bank,
        misc, contact, cstr, ext, c2p0, c2p1, c2p2, v2w0, v2w1, v2w2;
    uint4 srv0, u0, u1;
    float4 fogt[16];
    float4 light_data[72];
    float4 gr_dir, gr_col;
};
#include "../rt_scene.hlsli"

static const uint kRows = 120;      // rows of one atlas slice
static const uint kAtlasWidth = 200;
static const uint kSrvOffset = 24;  // a block texture's read view follows its write view by this
static const float kPi = 3.14159265;

uint flags() { return asuint(misc.y); }

// View-space point of a target pixel at view distance z.
float3 view_point(float2 pixel, float z) {
    float gx = (pixel.x - jit.x) * screen.x / max(rtsize.x, 1.0);
    float gy = 384.0 - (pixel.y - jit.y) * 384.0 / max(rtsize.y, 1.0);
    return float3((gx - viewp.z) / max(viewp.x, 1e-3), (gy - viewp.w) / max(viewp.y, 1e-3), 1.0) * z;
}
// The target pixel of a view-space point under the given projection.
float2 pixel_under(float3 p, float4 proj) {
    float gx = p.x / max(p.z, 1e-3) * proj.x + proj.z;
    float gy = p.y / max(p.z, 1e-3) * proj.y + proj.w;
    return float2(gx * rtsize.x / max(screen.x, 1.0), (384.0 - gy) * rtsize.y / 384.0);
}
float2 pixel_of(float3 p) { return pixel_under(p, viewp); }
// View distance at a pixel; the far end of the volume where nothing was drawn.
float view_depth(int2 pixel) {
    float d = heap_tex[srv0.x].Load(int3(pixel, 0)).x;
    return d > 1e-6 ? max(screen.z, 1.0) / d : vol.w;
}
float3 to_world(float3 p) {
    return float3(dot(v2w0, float4(p, 1)), dot(v2w1, float4(p, 1)), dot(v2w2, float4(p, 1)));
}
// Where a point of this frame's camera was in the previous view.
float3 to_previous(float3 p) {
    return float3(dot(c2p0, float4(p, 1)), dot(c2p1, float4(p, 1)), dot(c2p2, float4(p, 1)));
}

// The froxel slices spread exponentially between the near and far ends.
float slice_depth(float k) { return vol.z * pow(max(vol.w / max(vol.z, 1e-3), 1.0), k / max(vol.y, 1.0)); }
float slice_of(float z) {
    return log(max(z, vol.z) / max(vol.z, 1e-3)) / log(max(vol.w / max(vol.z, 1e-3), 1.0001)) * vol.y;
}
// The window pixel at the centre of froxel column (x, y).
float2 column_pixel(float2 cell) {
    float2 size = max(window.zw - window.xy, 1.0);
    return window.xy + cell / max(grid.xy, 1.0) * size;
}
uint2 atlas_texel(uint3 c) { return uint2(c.x, c.z * kRows + c.y); }

// The game's fog table at view distance z (0 when the game's fog is off).
float game_fog(float z) {
    if (fogc.w <= 0) return 0;
    float at = saturate(z / max(vol.w, 1.0)) * 63.0;
    uint i = min(uint(at), 62u);
    float4 a = fogt[i / 4], b = fogt[(i + 1) / 4];
    float fa = a[i % 4], fb = b[(i + 1) % 4];
    return lerp(fa, fb, frac(at)) / 255.0;
}
// Henyey-Greenstein phase of the key light.
float phase(float cos_theta, float g) {
    float gg = g * g;
    return (1 - gg) / (4 * kPi * pow(max(1 + gg - 2 * g * cos_theta, 1e-4), 1.5));
}

// Front to back through each froxel column: the light reaching the camera
// and the transmittance up to each slice, and the view distance where the
// column's transmittance falls below one half.
[numthreads(8, 8, 1)]
void CSVolIntegrate(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= uint2(grid.xy)) || any(id.xy >= uint2(kAtlasWidth, kRows))) return;
    float3 light = 0;
    float trans = 1;
    float half_depth = vol.w;
    uint slices = min(uint(vol.y), 64u);
    for (uint k = 0; k < slices; ++k) {
        float4 cell = heap_tex[u0.y + kSrvOffset].Load(int3(atlas_texel(uint3(id.xy, k)), 0));
        float dz = slice_depth(k + 1) - slice_depth(k);
        float absorbed = 1 - exp(-cell.w * dz);
        // The cell's light per unit density, spread over what it absorbs.
        light += trans * (cell.w > 1e-6 ? cell.rgb / cell.w : 0) * absorbed;
        float before = trans;
        trans *= 1 - absorbed;
        if (before >= 0.5 && trans < 0.5) half_depth = slice_depth(k + 0.5);
        heap_rw4[u0.z][atlas_texel(uint3(id.xy, k))] = float4(light, trans);
    }
    heap_rw4[u0.w][id.xy] = float4(half_depth, 0, 0, 0);
}

// History words: the filtered shadow and the view distance as two halves.
uint pack_history(float shadow, float z) { return f32tof16(saturate(shadow)) | (f32tof16(z) << 16); }
float2 unpack_history(uint v) { return float2(f16tof32(v & 0xFFFF), f16tof32(v >> 16)); }

// The contact shadow filtered over time: this frame's ray result blended
// with the previous filtered value where the surface was the same.
[numthreads(8, 8, 1)]
void CSContactTemporal(uint3 id : SV_DispatchThreadID) {
    uint2 px = uint2(window.xy) + id.xy;
    if (any(px >= uint2(window.zw)) || any(px >= uint2(rtsize.xy))) return;
    float2 raw = heap_tex[u1.x + kSrvOffset].Load(int3(px, 0)).xy;
    float shadow = raw.x;
    if ((flags() & 2u) != 0) {
        float3 q = to_previous(view_point(float2(px) + 0.5, raw.y));
        int2 before = int2(pixel_under(q, viewp_prev));
        if (all(before >= int2(window.xy)) && all(before < int2(window.zw))) {
            float2 h = unpack_history(heap_texu[u1.y + kSrvOffset].Load(int3(before, 0)));
            if (abs(h.y - q.z) < 0.05 * max(q.z, 1e-3)) shadow = lerp(h.x, raw.x, cstr.w);
        }
    }
    heap_rwu[u1.z][px] = pack_history(shadow, raw.y);
}

struct FullOut {
    float4 pos : SV_Position;
};
FullOut full_screen(uint id) {
    FullOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}
FullOut VSApply(uint id : SV_VertexID) { return full_screen(id); }
FullOut VSApplySS(uint id : SV_VertexID) { return full_screen(id); }

struct DualOut {
    float4 add : SV_Target0;  // added to the scene
    float4 mul : SV_Target1;  // multiplies the scene
};

// The integrated volume at view distance z of froxel column position
// `cell` (in froxels): bilinear within a slice, linear between slices.
float4 volume_at(float2 cell, float z) {
    float k = clamp(slice_of(z) - 0.5, 0, max(vol.y - 1, 0));
    uint k0 = uint(k), k1 = min(k0 + 1, uint(max(vol.y - 1, 0)));
    float2 c = clamp(cell - 0.5, 0, max(grid.xy - 1, 0));
    float2 size = float2(kAtlasWidth, kRows * 64);
    float4 a = heap_tex[u0.z + kSrvOffset].SampleLevel(s_clamp, (c + float2(0, k0 * kRows) + 0.5) / size, 0);
    float4 b = heap_tex[u0.z + kSrvOffset].SampleLevel(s_clamp, (c + float2(0, k1 * kRows) + 0.5) / size, 0);
    return lerp(a, b, frac(k));
}

// The volume's light over the scene and the scene dimmed by the volume's
// transmittance and the contact shadow.
DualOut PSApply(FullOut i) {
    DualOut o;
    o.add = 0;
    o.mul = 1;
    float2 px = i.pos.xy;
    if (any(px < window.xy) || any(px >= window.zw)) return o;
    float z = view_depth(int2(px));
    if (vol.x > 0 && grid.x > 0) {
        float2 size = max(window.zw - window.xy, 1.0);
        float2 cell = (px - window.xy) / size * grid.xy;
        float4 v = volume_at(cell, min(z, vol.w));
        o.add = float4(v.rgb, 0);
        o.mul = float4(v.aaa, 1);
    }
    if (contact.x > 0) {
        float2 h = unpack_history(heap_texu[u1.z + kSrvOffset].Load(int3(px, 0)));
        float strength = (contact.x >= 1.5 ? cstr.x : cstr.y) * contact.w;
        o.mul.rgb *= 1 - h.x * strength;
    }
    return o;
}

// Screen-space contact shadows where no ray is traced: a short march from
// each pixel towards the key light over the depth; a surface in front of
// the ray within the thickness darkens the pixel.
DualOut PSContactSS(FullOut i) {
    DualOut o;
    o.add = 0;
    o.mul = 1;
    float2 px = i.pos.xy;
    if (contact.x <= 0 || any(px < window.xy) || any(px >= window.zw)) return o;
    float z = view_depth(int2(px));
    if (z >= vol.w * 0.999 && vol.w > 0) return o;
    float3 p = view_point(px, z);
    const uint steps = 12;
    float3 stride = light_dir.xyz * (contact.y / steps);
    float hidden = 0;
    for (uint s = 1; s <= steps; ++s) {
        float3 q = p + stride * s;
        if (q.z <= 0.1) break;
        float2 at = pixel_of(q);
        if (any(at < window.xy) || any(at >= window.zw)) break;
        float gap = q.z - view_depth(int2(at));
        if (gap > 0.02 * q.z && gap < contact.z) {
            hidden = 1.0 - (s - 1.0) / steps;
            break;
        }
    }
    float strength = (contact.x >= 1.5 ? cstr.x : cstr.y) * contact.w;
    o.mul.rgb = 1 - hidden * strength;
    return o;
}
