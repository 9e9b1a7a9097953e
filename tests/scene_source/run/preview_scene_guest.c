/* The preview scene guest program: the scene traced guest's wall, occluder
   and key light in play (game state 0x400F), as a sample level of the
   option previews is when its pictures are taken. Then it runs frames
   without end, reaching the game's frame and present pcs; it draws nothing
   on the Voodoo. */
#include "scene_traced_layout.h"

void sg_frame_built(void);
void sg_present(void);

void sg_main(void) {
    u32 f, heap = RAM(0x300000);
    sv_lay_out_view(ST_BACKGROUND);
    st_lay_out_wall_and_occluder(&heap);
    w32(RAM(0x21CC00), 0x400Fu); /* the game state of play */
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
    }
}
