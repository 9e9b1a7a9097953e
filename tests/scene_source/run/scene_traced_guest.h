/* What the scene traced guest program shows, shared with the test: the
   background colour (0xAARRGGBB), its wall and occluder in view space (the
   camera looks along +z, y up) and the key light's direction towards the
   light. */
#ifndef SCENE_TRACED_GUEST_H
#define SCENE_TRACED_GUEST_H

#define ST_BACKGROUND 0xFF2060C0u
#define ST_WALL_HALF 40
#define ST_WALL_Z 40
#define ST_OCCLUDER_HALF 4
#define ST_OCCLUDER_X (-6)
#define ST_OCCLUDER_Z 20
#define ST_KEY_X 0
#define ST_KEY_Y 3
#define ST_KEY_Z (-4)

#endif
