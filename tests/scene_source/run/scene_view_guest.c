/* The scene view guest program: lays out what the scene renderer needs to
   draw a captured frame of its own (the camera record with a plain 4:3
   projection, the scene record with a background colour) and then runs
   frames without end: each bumps the vertical-blank counter and reaches the
   game's frame and present pcs. It draws nothing on the Voodoo, so the
   arcade picture stays black while the scene picture shows the background.
   Floats are written as their IEEE bit patterns (the program has no
   floating point). */
#include "scene_view_guest.h"

typedef unsigned int u32;

void sg_frame_built(void);
void sg_present(void);

#define RAM(offset) (0x80000000u | (offset))
#define F_1 0x3F800000u    /* 1.0 */
#define F_192 0x43400000u  /* 192.0 */
#define F_256 0x43800000u  /* 256.0 */

static void w32(u32 a, u32 v) { *(volatile u32*)a = v; }

void sg_main(void) {
    const u32 camera = RAM(0x24AF60), scene = RAM(0x310000);
    u32 i, f;
    for (i = 0; i < 0x138; i += 4) w32(camera + i, 0);
    w32(camera + 0x00, F_256); /* x scale */
    w32(camera + 0x04, F_256); /* y scale */
    w32(camera + 0x08, F_256); /* x centre */
    w32(camera + 0x0C, F_192); /* y centre */
    w32(camera + 0x5C, F_1);   /* near */
    w32(camera + 0xE0, 1);     /* the game has a camera */
    for (i = 0; i < 3; ++i) w32(camera + 0x64 + 16 * i, F_1); /* view: identity */
    for (i = 0; i < 0x298; i += 4) w32(scene + i, 0);
    w32(scene + 0x27C, SV_BACKGROUND);
    w32(RAM(0x25821C), scene);
    w32(RAM(0x21CC00), 0x4000u); /* a game state outside the levels */
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        sg_present();
    }
}
