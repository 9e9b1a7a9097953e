/* The scene frames guest program: the scene guest program's scene and its
   frames (tests/scene/board/scene_guest.c: SG_FRAMES frames, one presented
   without a frame event, a system-text swap, a change of game state) as the
   game's program on a game disk. Where the scene guest program then jumps
   into the boot ROM, which ends a diagnostic run, this one waits field after
   field without end, as a game stays on its last picture, until the program
   is asked to end. */
#define sg_main sg_scene_frames
#include "scene_guest.c"
#undef sg_main

void sg_wait_field(void);

void sg_main(void) {
    sg_scene_frames();
    for (;;) sg_wait_field();
}
