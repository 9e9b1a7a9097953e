/* What the limb view guest program lays out: a monster of kind 1 in slot 0
   whose body is a group of SLV_PARTS model nodes (part i's node at
   SLV_PART_NODE + SLV_PART_STRIDE * i), each drawn as a box of 12 triangles,
   alive until frame SLV_DEATH_FRAME and dying from then on. The game clock
   reads the frame number in seconds. The level's collision data holds one
   level floor at height SLV_FLOOR_Y (1.5 units below the monster's feet)
   over x in [SLV_FLOOR_X0, SLV_FLOOR_X1] and z in [SLV_FLOOR_Z0,
   SLV_FLOOR_Z1]; the body's group node stands at depth SLV_BODY_Z. */
#ifndef LIMB_VIEW_GUEST_H
#define LIMB_VIEW_GUEST_H

#define SLV_PARTS 3u
#define SLV_DEATH_FRAME 40u
#define SLV_BACKGROUND 0xFF2060C0u
#define SLV_PART_NODE 0x80330000u
#define SLV_PART_STRIDE 0x100u
#define SLV_BODY_Z 20
#define SLV_FLOOR_Y (-1.5)
#define SLV_FLOOR_Y_BITS 0xBFC00000u /* -1.5 */
#define SLV_FLOOR_X0 (-12)
#define SLV_FLOOR_X1 12
#define SLV_FLOOR_Z0 8
#define SLV_FLOOR_Z1 32

#endif
