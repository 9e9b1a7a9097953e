// Appended to the sky shader text (its window, depth and constants).
#include "../sky.hlsl"
RWStructuredBuffer<float4> sky_tiles_out : register(u0);
cbuffer SkyVoidCB : register(b1) {
    uint void_pass;  // 0 the row pass, 1 the column pass
};

uint tiles_across() { return (uint(rtsize.x) + 63u) / 64u; }
uint tiles_down() { return (uint(rtsize.y) + 63u) / 64u; }

groupshared uint g_any;

// One group per tile; each thread tests a 4 x 4 lattice of pixels at
// stride 16, so the group covers every pixel of the tile.
[numthreads(16, 16, 1)]
void CSSkyVoidScan(uint3 g : SV_GroupID, uint3 t : SV_GroupThreadID, uint i : SV_GroupIndex) {
    if (i == 0u) g_any = 0u;
    GroupMemoryBarrierWithGroupSync();
    uint found = 0u;
    [unroll] for (uint k = 0u; k < 16u; ++k) {
        int2 q = int2(g.xy * 64u + t.xy + uint2(k % 4u, k / 4u) * 16u);
        if (in_window(float2(q) + 0.5) && scene_depth(q) <= 0.0) found = 1u;
    }
    if (found != 0u) InterlockedOr(g_any, 1u);
    GroupMemoryBarrierWithGroupSync();
    if (i == 0u) sky_tiles_out[g.y * tiles_across() + g.x] = float4(g_any != 0u ? 1.0 : 0.0, 1e6, 1e9, 1.0);
}

// One thread per mask entry: open_void of 128 pixels of a row, a bit each,
// stored after the tiles (the tiles' w says the mask is there). Only the
// pixels of the two tiles the entry spans that hold an empty pixel can be
// open void.
[numthreads(8, 8, 1)]
void CSSkyVoidMask(uint3 id : SV_DispatchThreadID) {
    uint stride = void_mask_stride();
    if (id.x >= stride || id.y >= uint(rtsize.y)) return;
    uint words[4] = {0u, 0u, 0u, 0u};
    uint across = tiles_across(), row = (id.y / 64u) * across;
    [unroll] for (uint half_entry = 0u; half_entry < 2u; ++half_entry) {
        uint tile = id.x * 2u + half_entry;
        if (tile >= across || sky_tiles_out[row + tile].x < 0.5) continue;
        [loop] for (uint k = half_entry * 64u; k < half_entry * 64u + 64u; ++k) {
            int2 q = int2(id.x * 128u + k, id.y);
            if (open_void(q)) words[k / 32u] |= 1u << (k & 31u);
        }
    }
    sky_tiles_out[sky_tile_count() + id.y * stride + id.x] =
        float4(asfloat(words[0]), asfloat(words[1]), asfloat(words[2]), asfloat(words[3]));
}

// One thread per tile. The row pass: the distance in tiles to the nearest
// marked tile of the row within reach. The column pass: from the row
// distances of the column's tiles within reach, a lower bound in pixels of
// the distance to an empty pixel.
[numthreads(8, 8, 1)]
void CSSkyVoidDist(uint3 id : SV_DispatchThreadID) {
    uint across = tiles_across(), down = tiles_down();
    if (id.x >= across || id.y >= down) return;
    int reach = int(ceil(1.8 * edge.z / 64.0)) + 2;
    uint self = id.y * across + id.x;
    if (void_pass == 0u) {
        float best = 1e6;
        for (int dx = -reach; dx <= reach; ++dx) {
            int x = int(id.x) + dx;
            if (x < 0 || x >= int(across)) continue;
            if (sky_tiles_out[id.y * across + uint(x)].x > 0.5) best = min(best, float(abs(dx)));
        }
        sky_tiles_out[self].y = best;
    } else {
        float best = 1e30;
        bool any = false;
        for (int dy = -reach; dy <= reach; ++dy) {
            int y = int(id.y) + dy;
            if (y < 0 || y >= int(down)) continue;
            float row = sky_tiles_out[uint(y) * across + id.x].y;
            if (row >= 1e5) continue;
            float ax = max(row - 1.0, 0.0), ay = max(float(abs(dy)) - 1.0, 0.0);
            best = min(best, ax * ax + ay * ay);
            any = true;
        }
        sky_tiles_out[self].z = any ? 64.0 * sqrt(best) : 1e9;
    }
}
