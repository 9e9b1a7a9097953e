/* What the scene view guest programs lay out for the scene renderer to draw
   a captured frame of their own: the camera record with a plain 4:3
   projection, the scene record with a background colour (0xAARRGGBB), and a
   game state outside the levels. Floats are written as their IEEE bit
   patterns (the programs have no floating point). */
#ifndef SCENE_VIEW_LAYOUT_H
#define SCENE_VIEW_LAYOUT_H

typedef unsigned int u32;

#define RAM(offset) (0x80000000u | (offset))
#define F_1 0x3F800000u    /* 1.0 */
#define F_192 0x43400000u  /* 192.0 */
#define F_256 0x43800000u  /* 256.0 */

static void w32(u32 a, u32 v) { *(volatile u32*)a = v; }

static void sv_lay_out_view(u32 background) {
    const u32 camera = RAM(0x24AF60), scene = RAM(0x310000);
    u32 i;
    for (i = 0; i < 0x138; i += 4) w32(camera + i, 0);
    w32(camera + 0x00, F_256); /* x scale */
    w32(camera + 0x04, F_256); /* y scale */
    w32(camera + 0x08, F_256); /* x centre */
    w32(camera + 0x0C, F_192); /* y centre */
    w32(camera + 0x5C, F_1);   /* near */
    w32(camera + 0xE0, 1);     /* the game has a camera */
    for (i = 0; i < 3; ++i) w32(camera + 0x64 + 16 * i, F_1); /* view: identity */
    for (i = 0; i < 0x298; i += 4) w32(scene + i, 0);
    w32(scene + 0x27C, background);
    w32(RAM(0x25821C), scene);
    w32(RAM(0x21CC00), 0x4000u); /* a game state outside the levels */
}

#endif
