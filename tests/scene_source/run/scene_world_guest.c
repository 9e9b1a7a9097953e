/* The scene world guest program: a level of one model set with two square
   objects seen by a plain 4:3 camera, one the game draws (at the centre)
   and one it culled for being beyond the model's own draw distance (to the
   left), then runs frames without end. The first change of the cabinet's
   buttons (a player's or an operator switch) changes the level: the model
   set is replaced by a second one (another folder on the disk, another base
   address), whose one texture has the same id as the first level's but
   other texels. */
#include "scene_world_guest.h"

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

/* One model set's image in RAM (the part of its objects.rom the readers
   use): the header with its texture-record count, one 80-byte texture
   record (4 x 4 texels at offset 0 of the set's textures.rom), the vertex
   and triangle tables of a square of side 5 (both windings: its corners
   2.5 from the centre, 0xC0200000 and 0x40200000 as -2.5 and 2.5), and the model
   record whose one level of detail is that mesh. Returns the model. */
static u32 model_set(u32 set, const char* folder) {
    const u32 base = alloc(0x400);
    const u32 records = base + 0x100, vertices = base + 0x200, tris = base + 0x280, model = base + 0x300;
    static const int corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    static const u16 order[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 1, 0}, {3, 2, 0}};
    u32 i, k;
    w32(base + 0x64, 1);
    w8(records + 2, 0); /* RGB 3-3-2 */
    w16(records + 4, SW_TEXTURE_SIDE);
    w16(records + 6, SW_TEXTURE_SIDE);
    for (i = 0; i < 4; ++i) {
        const u32 v = vertices + 24 * i;
        w32(v + 0, corner[i][0] < 0 ? 0xC0200000u : 0x40200000u);
        w32(v + 4, corner[i][1] < 0 ? 0xC0200000u : 0x40200000u);
        w32(v + 12, fbits(corner[i][0] < 0 ? 0 : 4));
        w32(v + 16, fbits(corner[i][1] < 0 ? 0 : 4));
    }
    for (i = 0; i < 4; ++i)
        for (k = 0; k < 3; ++k) w16(tris + 8 * i + 2 * k, order[i][k]);
    w32(model + 0x00, fbits(3)); /* the model's own draw distance */
    w32(model + 0x04, fbits(4)); /* radius */
    w32(model + 0x08, 1);        /* one level of detail */
    w32(model + 0x0C + 0x08, 4);
    w32(model + 0x0C + 0x0C, vertices - base);
    w32(model + 0x0C + 0x10, 4);
    w32(model + 0x0C + 0x14, tris - base);
    for (i = 0; i < 48; ++i) w8(RAM(0x244F40) + 48 * set + i, 0);
    for (i = 0; folder[i] != 0; ++i) w8(RAM(0x244F40) + 48 * set + i, (u8)folder[i]);
    w32(RAM(0x247F30) + 4 * set, base);
    w32(RAM(0x249B30) + 4 * set, records);
    return model;
}

static u32 object(u32 model, int drawn_by_game, int x) {
    const u32 n = alloc(0x70);
    w8(n, 2);
    w8(n + 1, drawn_by_game ? 0x10 : 0);
    w32(n + 0x10, 0);  /* model set 0 */
    w32(n + 0x14, model);
    put_translation(n + 0x3C, x, 0, 10);
    return n;
}

/* The level's scene: a group node whose children are the two objects. */
static void level(u32 model) {
    const u32 group = alloc(0x70), shown = object(model, 1, 0), culled = object(model, 0, -6);
    put_translation(group + 0x3C, 0, 0, 0);
    w32(group + 0x1C, shown);
    w32(shown + 0x20, culled);
    w32(RAM(0x21D1E8), 1); /* one model set loaded */
    w32(RAM(0x157298), group);
}

void sg_main(void) {
    u32 i, f, first_buttons, changed = 0;
    sv_lay_out_view(SW_BACKGROUND);
    /* The shading terms: no light of its own, full brightness for lit and
       pre-lit surfaces alike. */
    for (i = 0; i < 32; i += 4) w32(RAM(0x244EA0) + i, 0);
    w32(RAM(0x244EA0) + 4, SG_F_255);
    w32(RAM(0x244EA0) + 12, SG_F_255);
    level(model_set(0, "LEVELA"));

    /* The I/O ASIC at chip-select 6 (physical 0x16000000, 2 MiB): its
       port 1 holds the start, coin and operator buttons, active low. */
    w32(0xBFA00030, 0x1600000Fu);
    first_buttons = *(volatile u16*)0xB6000002u;
    for (f = 1;; ++f) {
        if (!changed && *(volatile u16*)0xB6000002u != first_buttons) {
            changed = 1;
            level(model_set(0, "LEVELB"));
        }
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
