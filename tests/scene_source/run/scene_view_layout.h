/* What the scene view guest programs lay out for the scene renderer to draw
   a captured frame of their own: the camera record with a plain 4:3
   projection, the scene record with a background colour (0xAARRGGBB), and a
   game state outside the levels. */
#ifndef SCENE_VIEW_LAYOUT_H
#define SCENE_VIEW_LAYOUT_H

#include "scene_guest_ram.h"

static inline void sv_lay_out_view(u32 background) {
    sg_plain_camera(RAM(0x310000), background);
    w32(RAM(0x21CC00), 0x4000u); /* a game state outside the levels */
}

#endif
