/* What the scene view guest program shows: the background colour of its
   scene record (0xAARRGGBB). */
#ifndef SCENE_VIEW_GUEST_H
#define SCENE_VIEW_GUEST_H

#define SV_BACKGROUND 0xFF2060C0u

/* The traced scene's wall and occluder in view space (the camera looks
   along +z, y up) and the key light's direction towards the light. */
#define SV_WALL_HALF 40
#define SV_WALL_Z 40
#define SV_OCCLUDER_HALF 4
#define SV_OCCLUDER_X (-6)
#define SV_OCCLUDER_Z 20
#define SV_KEY_X 0
#define SV_KEY_Y 3
#define SV_KEY_Z (-4)

#endif
