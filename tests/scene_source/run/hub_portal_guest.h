/* What the hub portal guest program shows, shared with the test: the game
   in its hub (state word 0x400C), lit, with the hub's backdrop ring around
   the camera (a dark band of panels, the first object drawn), the desert
   portal's anchor object (model set 9, object 0x1A3) straight ahead of the
   camera, and to its left a key pedestal: a flat picture of a key (a
   textured stream mesh of the pedestal type) whose node the won-keys table
   names, with the letter A in its record; the other eight portals' anchors
   stand behind the camera; each change of the cabinet's buttons brings the
   next of them straight ahead in the desert's place. The background colour
   is 0xAARRGGBB. */
#ifndef HUB_PORTAL_GUEST_H
#define HUB_PORTAL_GUEST_H

#define HP_BACKGROUND 0xFF2060C0u
#define HP_HUB_STATE 0x400Cu
#define HP_ANCHOR 0x000901A3u
#define HP_ANCHOR_Z 30
#define HP_PEDESTAL 0x00090150u
#define HP_PEDESTAL_X (-5)
#define HP_PEDESTAL_Z 15
#define HP_LETTER_A 1u
#define HP_RING 0x00090010u
#define HP_RING_RADIUS 120
#define HP_RING_HALF_HEIGHT 40
#define HP_RING_SHADE 200 /* of pre-lit vertices: 255 minus it is the brightness */

#endif
