/* What the world sound guest program lays out, shared with the test: a
   game in play on level WS_LEVEL of realm WS_REALM with one square of
   model set 0 (folder WS_FOLDER on the game disk, one 4 x 4 texture) at
   (WS_SQUARE_X, 0, WS_SQUARE_Z), to the left of the picture's centre,
   which shows the background. */
#ifndef WORLD_SOUND_GUEST_H
#define WORLD_SOUND_GUEST_H

#define WS_BACKGROUND 0xFF2060C0u
#define WS_REALM 4u
#define WS_LEVEL 0x401u
#define WS_FOLDER "LEVELA"
#define WS_TEXEL 0xE0u /* red, RGB 3-3-2 */
#define WS_TEXTURE_SIDE 4u
#define WS_SQUARE_X (-6)
#define WS_SQUARE_Z 10

#endif
