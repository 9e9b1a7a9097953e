/* What the scene hero guest program shows: the background colour of its
   scene record (0xAARRGGBB), and the rhythm of its hero's rage gauge: empty
   for SH_RAGE_FRAMES frames, then full as long, and so on. */
#ifndef SCENE_HERO_GUEST_H
#define SCENE_HERO_GUEST_H

#define SH_BACKGROUND 0xFF302010u
#define SH_RAGE_FRAMES 90u
#define SH_HERO_CLASS 2u

#endif
