/* What the scene world guest program shows, shared with the test: the
   background colour (0xAARRGGBB) and the texels of its two levels' one
   texture, in the 8-bit RGB 3-3-2 format of the game's texture files. */
#ifndef SCENE_WORLD_GUEST_H
#define SCENE_WORLD_GUEST_H

#define SW_BACKGROUND 0xFF2060C0u
#define SW_FIRST_LEVEL_TEXEL 0xE0u  /* red */
#define SW_SECOND_LEVEL_TEXEL 0x1Cu /* green */
#define SW_TEXTURE_SIDE 4u

#endif
