/* The preview scene guest program: the scene traced guest's wall, occluder
   and key light in play (game state 0x400F), as a sample level of the
   option previews is when its pictures are taken; it runs frames without
   end. */
#include "scene_traced_layout.h"

void sg_main(void) { st_run(0x400Fu); }
