/* What the hub view guest program shows, shared with the test: the game in
   its hub (state word 0x400C) with the castle portal's anchor object (model
   set 9, object 0x7F) straight ahead of the camera, a small square, over the
   background colour (0xAARRGGBB). */
#ifndef HUB_VIEW_GUEST_H
#define HUB_VIEW_GUEST_H

#define HV_BACKGROUND 0xFF2060C0u
#define HV_HUB_STATE 0x400Cu
#define HV_ANCHOR 0x0009007Fu
#define HV_ANCHOR_Z 30
#define HV_ANCHOR_HALF 1

#endif
