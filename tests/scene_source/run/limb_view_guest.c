/* The limb view guest program: the scene view guests' camera and scene
   record (scene_view_layout.h), a game in play, and one monster standing in
   front of the camera whose body is a group node with model nodes under
   it. It runs frames without end; from frame SLV_DEATH_FRAME on the monster
   lies dying with no health left, which the gore tracker takes as a death. */
#include "limb_view_guest.h"
#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);

#define F_2 0x40000000u    /* 2.0 */
#define F_10 0x41200000u   /* 10.0 */
#define F_100 0x42C80000u  /* 100.0 */

static u32 heap = RAM(0x320000);
static u32 alloc(u32 size) {
    u32 p = heap, i;
    heap += (size + 15) & ~15u;
    for (i = 0; i < size; i += 4) w32(p + i, 0);
    return p;
}

/* A scene node with an identity transform moved to (x, 0, 10). */
static u32 node(u8 kind, u32 data, u32 x_bits) {
    u32 n = alloc(0x70);
    w8(n, kind);
    w32(n + 0x14, data);
    w32(n + 0x3C, SG_F_1);
    w32(n + 0x4C, SG_F_1);
    w32(n + 0x5C, SG_F_1);
    w32(n + 0x60, x_bits);
    w32(n + 0x68, F_10);
    return n;
}

void sg_main(void) {
    const u32 camera = RAM(0x24AF60), monster = RAM(0x220BB0);
    static const u32 xs[SLV_PARTS] = {0xBF800000u /* -1 */, 0, SG_F_1};
    u32 i, f, group, model, prev = 0;
    sv_lay_out_view(SLV_BACKGROUND);
    for (i = 0; i < 3; ++i) w32(camera + 0x94 + 16 * i, SG_F_1); /* scene root: identity */

    /* The body: a group node (the monster's node) with model nodes of
       model set 1 under it. */
    model = alloc(0x90);
    w32(model + 4, SG_F_1); /* radius */
    w32(model + 8, 1);   /* one level of detail */
    group = node(0, 0, 0);
    for (i = 0; i < SLV_PARTS; ++i) {
        u32 n = node(2, model, xs[i]);
        w8(n + 1, 0x10);
        w32(n + 0x10, 0x00010000u | i);
        w32(n + 0x18, group);
        if (prev)
            w32(prev + 0x20, n);
        else
            w32(group + 0x1C, n);
        prev = n;
    }
    w32(RAM(0x157298), group);
    w32(RAM(0x247F30 + 4), alloc(16)); /* model set 1 is loaded */

    /* The game in play on a level, with the monster in slot 0. */
    w32(RAM(0x21CC00), 0x400Fu);
    w32(RAM(0x21CE90), 5);
    w32(RAM(0x21CD28), 1);
    w32(monster + 0x000, 1);      /* kind */
    w32(monster + 0x004, group);  /* node */
    w32(monster + 0x09C, 1);      /* state: alive */
    w32(monster + 0x02C, 0);
    w32(monster + 0x030, 0);
    w32(monster + 0x034, F_10);
    w32(monster + 0x220, F_2);    /* size */
    w32(monster + 0x1E4, F_100);  /* health */
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f);              /* the vertical-blank counter */
        w32(RAM(0x21CF58), fbits((int)f));  /* the game clock, a second a frame */
        w32(RAM(0x21CF5C), SG_F_1);       /* and its step */
        if (f == SLV_DEATH_FRAME) {
            w32(monster + 0x09C, 10);       /* dying */
            w32(monster + 0x1E4, 0);
        }
        sg_frame_built();
        sg_present();
    }
}
