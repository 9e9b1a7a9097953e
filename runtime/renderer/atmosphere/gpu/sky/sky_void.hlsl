// Appended to the sky shader text (its window, depth and constants).
RWStructuredBuffer<float4> sky_tiles_out : register(u0);
#define SKY_TILES sky_tiles_out
#include "sky.hlsl"
cbuffer SkyVoidCB : register(b1) {
    uint void_pass;  // 0 the row pass, 1 the column pass
};

uint tiles_across() { return (uint(rtsize.x) + 63u) / 64u; }
uint tiles_down() { return (uint(rtsize.y) + 63u) / 64u; }

groupshared uint g_any, g_covered;

// One group per tile; each thread tests a 4 x 4 lattice of pixels at
// stride 16, so the group covers every pixel of the tile. A tile that holds
// an empty pixel and no covered one inside the window is marked 2.
[numthreads(16, 16, 1)]
void CSSkyVoidScan(uint3 g : SV_GroupID, uint3 t : SV_GroupThreadID, uint i : SV_GroupIndex) {
    if (i == 0u) g_any = 0u, g_covered = 0u;
    GroupMemoryBarrierWithGroupSync();
    uint found = 0u, covered = 0u;
    [unroll] for (uint k = 0u; k < 16u; ++k) {
        int2 q = int2(g.xy * 64u + t.xy + uint2(k % 4u, k / 4u) * 16u);
        if (in_window(float2(q) + 0.5)) {
            if (scene_depth(q) <= 0.0) found = 1u;
            else covered = 1u;
        }
    }
    if (found != 0u) InterlockedOr(g_any, 1u);
    if (covered != 0u) InterlockedOr(g_covered, 1u);
    GroupMemoryBarrierWithGroupSync();
    if (i == 0u) {
        float mark = g_any == 0u ? 0.0 : (g_covered == 0u ? 2.0 : 1.0);
        sky_tiles_out[g.y * tiles_across() + g.x] = float4(mark, 1e6, 1e9, 1.0);
    }
}

// One thread per 32-bit word of the mask: open_void of 32 pixels of a row,
// a bit each, stored after the tiles (the tiles' w says the mask is there;
// four words to an entry). Only the pixels of a tile that holds an empty
// pixel can be open void. Where every tile within the 4 pixels open_void
// looks is wholly empty, a pixel is open void exactly when it lies in the
// window, so its nine loads are skipped.
[numthreads(8, 8, 1)]
void CSSkyVoidMask(uint3 id : SV_DispatchThreadID) {
    uint stride = void_mask_stride();
    if (id.x >= stride * 4u || id.y >= uint(rtsize.y)) return;
    uint across = tiles_across(), tile = id.x / 2u;
    uint bits = 0u;
    if (tile < across && sky_tiles_out[(id.y / 64u) * across + tile].x > 0.5) {
        int2 first = int2(id.x * 32u, id.y);
        bool open = tiles_wholly_empty(first - 4, first + int2(31 + 4, 4));
        [loop] for (uint k = 0u; k < 32u; ++k) {
            int2 q = first + int2(k, 0);
            if (open ? in_window(float2(q) + 0.5) : open_void(q)) bits |= 1u << k;
        }
    }
    uint entry = sky_tile_count() + id.y * stride + id.x / 4u;
    if ((id.x & 3u) == 0u) sky_tiles_out[entry].x = asfloat(bits);
    else if ((id.x & 3u) == 1u) sky_tiles_out[entry].y = asfloat(bits);
    else if ((id.x & 3u) == 2u) sky_tiles_out[entry].z = asfloat(bits);
    else sky_tiles_out[entry].w = asfloat(bits);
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
