/* The scene view guest program: lays out what the scene renderer needs to
   draw a captured frame of its own (the camera record with a plain 4:3
   projection, the scene record with a background colour) and then runs
   frames without end: each bumps the vertical-blank counter and reaches the
   game's frame and present pcs. It draws nothing on the Voodoo, so the
   arcade picture stays black while the scene picture shows the background. */
#include "scene_view_guest.h"

#include "scene_guest_ram.h"

void sg_frame_built(void);
void sg_present(void);

void sg_main(void) {
    u32 f;
    sg_plain_camera(RAM(0x310000), SV_BACKGROUND);
    w32(RAM(0x21CC00), 0x4000u); /* a game state outside the levels */
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
    }
}
