/* The scene traced guest program: the scene view guest's layout with the
   wall, occluder and key light of scene_traced_layout.h: a scene whose
   traced sun shadow falls on the wall. Then it runs frames without end,
   reaching the game's frame and present pcs; it draws nothing on the
   Voodoo. */
#include "scene_traced_layout.h"

void sg_frame_built(void);
void sg_present(void);

void sg_main(void) {
    u32 f, heap = RAM(0x300000);
    sv_lay_out_view(ST_BACKGROUND);
    st_lay_out_wall_and_occluder(&heap);
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
    }
}
