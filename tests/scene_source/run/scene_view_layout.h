/* What the scene view guest programs lay out for the scene renderer to draw
   a captured frame of their own: the camera record with a plain 4:3
   projection, the scene record with a background colour (0xAARRGGBB), and a
   game state outside the levels; and the pieces their scenes are made of. */
#ifndef SCENE_VIEW_LAYOUT_H
#define SCENE_VIEW_LAYOUT_H

#include "scene_guest_ram.h"

static inline void sv_lay_out_view(u32 background) {
    sg_plain_camera(RAM(0x310000), background);
    w32(RAM(0x21CC00), 0x4000u); /* a game state outside the levels */
}

/* Zeroed guest RAM of `size` bytes from `*heap` on, which moves on in
   16-byte steps. */
static inline u32 sv_alloc(u32* heap, u32 size) {
    u32 p = *heap, i;
    *heap += (size + 15) & ~15u;
    for (i = 0; i < size; i += 4) w32(p + i, 0);
    return p;
}

/* A model of one part: a square of side 2 * half facing the camera, both
   windings, its four float vertex records and four triangles found from
   the set base `base`, allocated from `*heap`. */
static inline u32 sv_square_model(u32* heap, u32 base, int half) {
    static const int corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static const u16 tris[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 1, 0}, {3, 2, 0}};
    u32 model = sv_alloc(heap, 0x90), part = model + 0x0C, verts = sv_alloc(heap, 4 * 24),
        t = sv_alloc(heap, 4 * 8), i;
    w32(model + 4, fbits(half * 2));
    w32(model + 8, 1);
    w32(part + 0x08, 4);
    w32(part + 0x0C, verts - base);
    w32(part + 0x10, 4);
    w32(part + 0x14, t - base);
    for (i = 0; i < 4; ++i) {
        const u32 v = verts + 24 * i;
        w32(v + 0, fbits(corner[i][0] * half));
        w32(v + 4, fbits(corner[i][1] * half));
        w8(v + 0x16, 255);
    }
    for (i = 0; i < 4; ++i) {
        w16(t + 8 * i, tris[i][0]);
        w16(t + 8 * i + 2, tris[i][1]);
        w16(t + 8 * i + 4, tris[i][2]);
    }
    return model;
}

#endif
