/* The scene traced guest program: the scene view guest's layout with the
   wall, occluder and key light of scene_traced_layout.h, outside the levels:
   a scene whose traced sun shadow falls on the wall. It runs frames without
   end. */
#include "scene_traced_layout.h"

void sg_main(void) { st_run(0x4000u); }
