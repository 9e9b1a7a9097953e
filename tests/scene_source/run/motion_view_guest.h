/* What the motion view guest program lays out: one square of side 2 in
   front of the camera that slides from side to side, SMV_STEP units (twice
   its width) a field, over the background SMV_BACKGROUND. Its fields follow
   board time (SMV_FIELD_COUNTS of the CPU's count register each, about four
   a second): slow enough that the presenter, even a slow one, mostly shows
   every field, so that consecutive fields pair into motion (a field the
   presenter skips breaks the pairing), and far enough apart that a blur
   along the motion is plain in the picture. */
#ifndef MOTION_VIEW_GUEST_H
#define MOTION_VIEW_GUEST_H

#define SMV_BACKGROUND 0xFF203060u
#define SMV_FIELD_COUNTS 9000000u
#define SMV_STEP 4
#define SMV_SIDE_PIXELS 32 /* the square's side in the 640 x 480 picture */
#define SMV_NODE 0x80330000u

#endif
