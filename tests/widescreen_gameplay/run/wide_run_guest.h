/* What the widescreen run guest program shows: its scene's background
   colour (0xAARRGGBB) says what it found. */
#ifndef WIDE_RUN_GUEST_H
#define WIDE_RUN_GUEST_H

#define WR_WAITING 0xFF303030u   /* fewer than WR_FRAMES frames run */
#define WR_UNTOUCHED 0xFF2040C0u /* the game code and the patch region as built */
#define WR_PATCHED 0xFF20C040u   /* EnemyIsOnScreen answered through the patch */
#define WR_CHANGED 0xFFC02020u   /* something was written, yet no patch answered */
#define WR_FRAMES 120u

#endif
