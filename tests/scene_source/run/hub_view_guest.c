/* The hub view guest program: the scene view guest's layout in the game's
   hub state, with the castle portal's anchor object ahead of the camera, a
   fixed-point square of float vertex records in model set 9 (the hub's).
   Then it runs frames without end, reaching the game's frame and present
   pcs, the game clock counting seconds at 30 frames each; it draws nothing on the Voodoo. */
#include "hub_view_guest.h"

#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

static u32 heap = RAM(0x300000);
static u32 alloc(u32 size) { return sv_alloc(&heap, size); }
static u32 square_model(u32 base, int half) { return sv_square_model(&heap, base, half); }

static void lay_out_anchor(void) {
    const u32 base = RAM(0x300000);
    u32 group, anchor, set;
    /* Ten model sets, all based at the heap: the hub's is set 9. */
    w32(RAM(0x21D1E8), 10);
    for (set = 0; set < 10; ++set) w32(RAM(0x247F30) + 4 * set, base);
    group = alloc(0x70);
    put_translation(group + 0x3C, 0, 0, 0);
    w32(RAM(0x157298), group);
    anchor = alloc(0x70);
    w8(anchor, 2);
    w8(anchor + 1, 0x10);
    w32(anchor + 0x10, HV_ANCHOR);
    w32(anchor + 0x14, square_model(base, HV_ANCHOR_HALF));
    put_translation(anchor + 0x3C, 0, 0, HV_ANCHOR_Z);
    w32(group + 0x1C, anchor);
}

void sg_main(void) {
    u32 f;
    sv_lay_out_view(HV_BACKGROUND);
    w32(RAM(0x21CC00), HV_HUB_STATE);
    lay_out_anchor();
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f);                 /* the vertical-blank counter */
        w32(RAM(0x21CF58), fbits((int)(f / 30u))); /* the game clock, in seconds */
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
