/* The world sound guest program: the scene view guests' camera, the game
   in play on a level, and one square of a model set whose one texture
   the game disk names, drawn each frame without end. */
#include "world_sound_guest.h"

#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

static u32 heap = RAM(0x320000);
static u32 alloc(u32 size) {
    u32 p = heap, i;
    heap += (size + 15) & ~15u;
    for (i = 0; i < size; i += 4) w32(p + i, 0);
    return p;
}

/* Model set 0's image in RAM (the part of its objects.rom the readers
   use): the header with its texture-record count, one texture record
   (4 x 4 texels at offset 0 of the set's textures.rom), the vertex and
   triangle tables of a square (both windings; 0xC0200000 and 0x40200000
   are -2.5 and 2.5), and the model record whose one level of detail is
   that mesh. Returns the model. */
static u32 model_set(void) {
    static const char folder[] = WS_FOLDER;
    static const int corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static const u16 order[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 1, 0}, {3, 2, 0}};
    const u32 base = alloc(0x400);
    const u32 records = base + 0x100, vertices = base + 0x200, tris = base + 0x280, model = base + 0x300;
    u32 i, k;
    w32(base + 0x64, 1);
    w8(records + 2, 0); /* RGB 3-3-2 */
    w16(records + 4, WS_TEXTURE_SIDE);
    w16(records + 6, WS_TEXTURE_SIDE);
    for (i = 0; i < 4; ++i) {
        const u32 v = vertices + 24 * i;
        w32(v + 0, corner[i][0] < 0 ? 0xC0200000u : 0x40200000u);
        w32(v + 4, corner[i][1] < 0 ? 0xC0200000u : 0x40200000u);
        w32(v + 12, fbits(corner[i][0] < 0 ? 0 : 4));
        w32(v + 16, fbits(corner[i][1] < 0 ? 0 : 4));
    }
    for (i = 0; i < 4; ++i)
        for (k = 0; k < 3; ++k) w16(tris + 8 * i + 2 * k, order[i][k]);
    w32(model + 0x00, fbits(1000)); /* the model's own draw distance */
    w32(model + 0x04, fbits(4));    /* radius */
    w32(model + 0x08, 1);           /* one level of detail */
    w32(model + 0x0C + 0x08, 4);
    w32(model + 0x0C + 0x0C, vertices - base);
    w32(model + 0x0C + 0x10, 4);
    w32(model + 0x0C + 0x14, tris - base);
    for (i = 0; i < 48; ++i) w8(RAM(0x244F40) + i, 0);
    for (i = 0; folder[i] != 0; ++i) w8(RAM(0x244F40) + i, (u8)folder[i]);
    w32(RAM(0x247F30), base);
    w32(RAM(0x249B30), records);
    return model;
}

void sg_main(void) {
    u32 i, f, group, square;
    sv_lay_out_view(WS_BACKGROUND);
    /* The shading terms: full brightness for lit and pre-lit surfaces. */
    for (i = 0; i < 32; i += 4) w32(RAM(0x244EA0) + i, 0);
    w32(RAM(0x244EA0) + 4, SG_F_255);
    w32(RAM(0x244EA0) + 12, SG_F_255);

    group = alloc(0x70);
    square = alloc(0x70);
    put_translation(group + 0x3C, 0, 0, 0);
    w8(square, 2);
    w8(square + 1, 0x10);
    w32(square + 0x10, 0); /* model set 0 */
    w32(square + 0x14, model_set());
    put_translation(square + 0x3C, WS_SQUARE_X, 0, WS_SQUARE_Z);
    w32(group + 0x1C, square);
    w32(RAM(0x21D1E8), 1); /* one model set loaded */
    w32(RAM(0x157298), group);

    /* The game in play on a level of the realm. */
    w32(RAM(0x21CC00), 0x400Fu);
    w32(RAM(0x21CE90), WS_REALM);
    w32(RAM(0x21CBE8), WS_LEVEL);
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f);             /* the vertical-blank counter */
        w32(RAM(0x21CF58), fbits((int)f)); /* the game clock, a second a frame */
        w32(RAM(0x21CF5C), SG_F_1);
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
