/* The scene view guest program: lays out what the scene renderer needs to
   draw a captured frame of its own (scene_view_layout.h) and then runs
   frames without end: each bumps the vertical-blank counter and reaches the
   game's frame and present pcs. It draws nothing on the Voodoo, so the
   arcade picture stays black while the scene picture shows the background. */
#include "scene_view_guest.h"
#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

void sg_main(void) {
    u32 f;
    sv_lay_out_view(SV_BACKGROUND);
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
