/* What the scene guest program builds and the test checks: the frames it
   runs, the one frame it presents without building, and its scene. */
#ifndef SCENE_GUEST_H
#define SCENE_GUEST_H

#define SG_FRAMES 40u
#define SG_SKIPPED_FRAME 17u     /* presented without a frame event */
#define SG_TEXT_SWAP_FRAME 29u   /* a system-text swap before this frame */
#define SG_OBJECTS 12u
#define SG_TRANSPARENT 3u        /* objects 0..2 go to the transparent pass */
#define SG_REPORT_ADDRESS 0x80000800u
#define SG_REPORT_WORDS 4u

#endif
