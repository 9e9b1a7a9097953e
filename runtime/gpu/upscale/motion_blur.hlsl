// Motion blur in three passes, all lengths in render pixels: CSTile finds
// the longest motion vector of each tile, CSNeigh the longest of each
// tile's 3 x 3 neighbourhood, and CSBlur gathers colour along that vector
// for every output pixel with depth-aware weights.
cbuffer C : register(b0) {
    uint2 render_size;
    uint2 out_size;
    uint2 tiles;
    uint tile;
    uint taps;
    float shutter;
    float max_len;
    float dead;
    float near_plane;
    float frame;
    float pad0;
    float pad1;
    float pad2;
};
Texture2D<float2> mv_tex : register(t0);
Texture2D<float> depth_tex : register(t1);
Texture2D<float4> col_tex : register(t2);
Texture2D<float2> tile_tex : register(t3);
RWTexture2D<float2> tile_out : register(u0);
RWTexture2D<float4> col_out : register(u1);
SamplerState lin : register(s0);

// The motion over the shutter, softly limited towards max_len and ramped
// in over one dead zone.
float2 shaped(float2 v) {
    float2 w = v * shutter;
    float l = length(w);
    if (l < dead) return float2(0, 0);
    float knee = 0.5 * max_len;
    float k = l <= knee ? l : knee + (max_len - knee) * (1.0 - exp(-(l - knee) / max(max_len - knee, 0.001)));
    float s = k * saturate((l - dead) / dead);
    return w * (s / l);
}

// 1 at the near plane, 0 at infinity: larger is farther.
float linear_depth(float d) { return d > 1e-7 ? near_plane / d : 100000.0; }

float noise(float2 p) {
    float2 q = p + 5.588238 * frame;
    return frac(52.9829189 * frac(0.06711056 * q.x + 0.00583715 * q.y));
}

float cone(float d, float v) { return saturate(1.0 - d / max(v, 0.001)); }
float cylinder(float d, float v) { return 1.0 - smoothstep(0.95 * v, 1.05 * v + 0.001, d); }
// 1 when a is in front of or level with b, fading over `e` behind it.
float soft(float a, float b, float e) { return saturate(1.0 - (a - b) / e); }

groupshared float2 g_vector[256];
groupshared float g_length[256];

[numthreads(16, 16, 1)]
void CSTile(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID, uint index : SV_GroupIndex) {
    float2 best = float2(0, 0);
    float best_length = -1.0;
    uint2 base = group.xy * tile;
    for (uint y = thread.y; y < tile; y += 16) {
        for (uint x = thread.x; x < tile; x += 16) {
            uint2 p = base + uint2(x, y);
            if (p.x >= render_size.x || p.y >= render_size.y) continue;
            float2 v = mv_tex.Load(int3(p, 0));
            float l = dot(v, v);
            if (l > best_length) {
                best_length = l;
                best = v;
            }
        }
    }
    g_vector[index] = best;
    g_length[index] = best_length;
    GroupMemoryBarrierWithGroupSync();
    for (uint s = 128; s > 0; s >>= 1) {
        if (index < s && g_length[index + s] > g_length[index]) {
            g_vector[index] = g_vector[index + s];
            g_length[index] = g_length[index + s];
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (index == 0) tile_out[group.xy] = shaped(g_vector[0]);
}

[numthreads(8, 8, 1)]
void CSNeigh(uint3 id : SV_DispatchThreadID) {
    if (id.x >= tiles.x || id.y >= tiles.y) return;
    float2 best = float2(0, 0);
    float best_length = -1.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int2 q = int2(id.xy) + int2(dx, dy);
            if (q.x < 0 || q.y < 0 || q.x >= int(tiles.x) || q.y >= int(tiles.y)) continue;
            float2 v = tile_tex.Load(int3(q, 0));
            float l = dot(v, v);
            if (l > best_length) {
                best_length = l;
                best = v;
            }
        }
    }
    tile_out[id.xy] = best;
}

[numthreads(8, 8, 1)]
void CSBlur(uint3 id : SV_DispatchThreadID) {
    if (id.x >= out_size.x || id.y >= out_size.y) return;
    float4 c0 = col_tex.Load(int3(id.xy, 0));
    float2 to_render = float2(render_size) / float2(out_size);
    float2 rp = (float2(id.xy) + 0.5) * to_render;
    int2 last = int2(render_size) - 1;
    int2 ri = min(int2(floor(rp)), last);
    int2 ti = min(ri / int(tile), int2(tiles) - 1);
    float2 vn = tile_tex.Load(int3(ti, 0));
    float vn_length = length(vn);
    if (vn_length < dead) {
        col_out[id.xy] = c0;
        return;
    }
    float lx = length(shaped(mv_tex.Load(int3(ri, 0))));
    float zx = linear_depth(depth_tex.Load(int3(ri, 0)));
    float j = noise(float2(id.xy)) - 0.5;
    float w0 = float(taps) / (2.0 * max(lx, 1.0));
    float3 sum = c0.rgb * w0;
    float weight = w0;
    for (uint i = 0; i < taps; ++i) {
        float t = (float(i) + 0.5 + j) / float(taps) - 0.5;
        float2 y = rp + vn * t;
        int2 yi = clamp(int2(floor(y)), int2(0, 0), last);
        float d = abs(t) * vn_length;
        float ly = length(shaped(mv_tex.Load(int3(yi, 0))));
        float zy = linear_depth(depth_tex.Load(int3(yi, 0)));
        float extent = max(0.08 * min(zx, zy), 0.1);
        float f = soft(zy, zx, extent);
        float b = soft(zx, zy, extent);
        float a = f * cone(d, ly) + b * cone(d, lx) + 2.0 * cylinder(d, ly) * cylinder(d, lx);
        if (a <= 1e-6) continue;
        // Unfiltered: two surfaces' colours do not mix at a foreground edge.
        int2 oi = clamp(int2(floor(y / to_render)), int2(0, 0), int2(out_size) - 1);
        sum += col_tex.Load(int3(oi, 0)).rgb * a;
        weight += a;
    }
    col_out[id.xy] = float4(sum / max(weight, 1e-4), c0.a);
}
