/* The motion view guest program: the scene view guests' camera and scene
   record (scene_view_layout.h), a game in play, and one square whose model
   node slides along x from -8 to 8 and back, one step a field. */
#include "motion_view_guest.h"
#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

#define F_10 0x41200000u /* 10.0 */

static u32 heap = RAM(0x320000);

static u32 count(void) {
    u32 c;
    __asm__ volatile("mfc0 %0, $9" : "=r"(c));
    return c;
}

/* Model set 1's image in RAM: a square of side 2 facing the camera (so
   that the picture shows one face, without sides that perspective would
   show), and its model record. */
static u32 square_model(void) {
    const u32 base = heap, model = sv_square_model(&heap, base, 1);
    w32(RAM(0x247F30 + 4), base); /* model set 1 is loaded */
    return model;
}

void sg_main(void) {
    const u32 camera = RAM(0x24AF60);
    u32 i, f, group, n, next;
    int k = 0, step = SMV_STEP;
    sv_lay_out_view(SMV_BACKGROUND);
    for (i = 0; i < 3; ++i) w32(camera + 0x94 + 16 * i, SG_F_1); /* scene root: identity */

    /* A group node with the box's model node under it, at (x, 0, 10). */
    group = sv_alloc(&heap, 0x70);
    w32(group + 0x3C, SG_F_1);
    w32(group + 0x4C, SG_F_1);
    w32(group + 0x5C, SG_F_1);
    w32(group + 0x68, F_10);
    n = SMV_NODE;
    for (i = 0; i < 0x70; i += 4) w32(n + i, 0);
    w8(n, 2);
    w8(n + 1, 0x10);
    w32(n + 0x10, 0x00010000u);
    w32(n + 0x14, square_model());
    w32(n + 0x18, group);
    w32(n + 0x3C, SG_F_1);
    w32(n + 0x4C, SG_F_1);
    w32(n + 0x5C, SG_F_1);
    w32(n + 0x68, F_10);
    w32(group + 0x1C, n);
    w32(RAM(0x157298), group);
    w32(RAM(0x21CC00), 0x400Fu); /* the game in play on a level */
    w32(RAM(0x21CE90), 5);
    w32(RAM(0x21CD28), 1);

    next = count();
    for (f = 1;; ++f) {
        while ((int)(count() - next) < 0) {
        }
        next += SMV_FIELD_COUNTS;
        w32(n + 0x60, k == 0 ? 0u : fbits(k)); /* x = k, from -8 to 8 and back */
        k += step;
        if (k == 8 || k == -8) step = -step;
        w32(RAM(0x21CC94), f);             /* the vertical-blank counter */
        w32(RAM(0x21CF58), fbits((int)f)); /* the game clock */
        /* The state word stays below the level at which the game asks for
           a cut: every field continues the one before. */
        w32(RAM(0x21CF5C), 0);
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
