/* What the limb view guest program lays out: a monster of kind 1 in slot 0
   whose body is a group of SLV_PARTS model nodes, alive until frame
   SLV_DEATH_FRAME and dying from then on. */
#ifndef LIMB_VIEW_GUEST_H
#define LIMB_VIEW_GUEST_H

#define SLV_PARTS 3u
#define SLV_DEATH_FRAME 40u
#define SLV_BACKGROUND 0xFF2060C0u

#endif
