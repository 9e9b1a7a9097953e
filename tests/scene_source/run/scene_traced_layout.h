/* The scene traced guest's scene, shared by the guest programs that show
   it: a light-grey wall filling the view and a square occluder in front of
   it, each a fixed-point mesh of float vertex records in model set 0, and
   the key light above and in front of them; and the frames they run. */
#ifndef SCENE_TRACED_LAYOUT_H
#define SCENE_TRACED_LAYOUT_H

#include "scene_traced_guest.h"
#include "scene_view_layout.h"

static inline u32 st_object(u32* heap, u32 model, u32 low, int x, int y, int z) {
    u32 n = sv_alloc(heap, 0x70);
    w8(n, 2);
    w8(n + 1, 0x10);
    w32(n + 0x10, low);
    w32(n + 0x14, model);
    put_translation(n + 0x3C, x, y, z);
    return n;
}

/* Lays the scene out from `*heap` on, which is the model set's base. */
static inline void st_lay_out_wall_and_occluder(u32* heap) {
    const u32 base = *heap, light = RAM(0x2446A0);
    u32 group, wall, occluder, i;
    w32(RAM(0x21D1E8), 1);    /* one model set, */
    w32(RAM(0x247F30), base); /* based at the heap */
    group = sv_alloc(heap, 0x70);
    put_translation(group + 0x3C, 0, 0, 0);
    w32(RAM(0x157298), group);
    wall = st_object(heap, sv_square_model(heap, base, ST_WALL_HALF), 1, 0, 0, ST_WALL_Z);
    occluder = st_object(heap, sv_square_model(heap, base, ST_OCCLUDER_HALF), 2, ST_OCCLUDER_X, 0, ST_OCCLUDER_Z);
    w32(group + 0x1C, wall);
    w32(wall + 0x20, occluder);
    /* The light globals: lit and pre-lit scales and offsets and the
       brightness levels, all at mid grey. */
    for (i = 0; i < 32; i += 4) w32(RAM(0x244EA0) + i, 0x43000000u); /* 128.0 */
    /* The key light: enabled and key, its direction as the position of its
       transform, intensity 1. */
    w32(RAM(0x21D1C8), 1);
    for (i = 0; i < 64; i += 4) w32(light + i, 0);
    w32(light, 3);
    w32(light + 4 + 36, fbits(ST_KEY_X));
    w32(light + 4 + 40, fbits(ST_KEY_Y));
    w32(light + 4 + 44, fbits(ST_KEY_Z));
    w32(light + 0x38, SG_F_1);
}

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

/* Lays the scene out in game state `game_state` and then runs frames
   without end: each bumps the vertical-blank counter and reaches the game's
   frame and present pcs. Nothing is drawn on the Voodoo. */
static inline void st_run(u32 game_state) {
    u32 f, heap = RAM(0x300000);
    sv_lay_out_view(ST_BACKGROUND);
    st_lay_out_wall_and_occluder(&heap);
    w32(RAM(0x21CC00), game_state);
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}

#endif
