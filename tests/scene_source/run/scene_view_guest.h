/* What the scene view guest program shows: the background colour of its
   scene record (0xAARRGGBB). */
#ifndef SCENE_VIEW_GUEST_H
#define SCENE_VIEW_GUEST_H

#define SV_BACKGROUND 0xFF2060C0u

#endif
