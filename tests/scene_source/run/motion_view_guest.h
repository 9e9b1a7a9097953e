/* What the motion view guest program lays out: one square of side 2 in
   front of the camera that slides from side to side, a quarter of a unit a
   field, over the background SMV_BACKGROUND. Its fields follow board time
   (SMV_FIELD_COUNTS of the CPU's count register each, about twelve a
   second), so a presented frame shows a field or a few later than the one
   before, as a game running at its own rate does under a slow presenter. */
#ifndef MOTION_VIEW_GUEST_H
#define MOTION_VIEW_GUEST_H

#define SMV_BACKGROUND 0xFF203060u
#define SMV_FIELD_COUNTS 3000000u
#define SMV_NODE 0x80330000u

#endif
