/* The scene hero guest program: lays out what the scene renderer needs to
   draw a captured frame of its own (scene_view_layout.h) and the first
   hero's record as the game keeps it (class, scene node, active word,
   place, body height, health), shows the heroes, and then runs frames
   without end: each bumps the vertical-blank counter and the game time
   (1/64 s a frame), fills or empties the hero's rage gauge in its rhythm
   and reaches the game's frame and present pcs, then waits a field, so the
   gauge keeps its rhythm in the pictures however fast the machine. */
#include "scene_hero_guest.h"
#include "scene_view_layout.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);

#define F_2 0x40000000u    /* 2.0 */
#define F_20 0x41A00000u   /* 20.0 */
#define F_100 0x42C80000u  /* 100.0 */

/* The IEEE bit pattern of the float nearest below n (n > 0). */
static u32 float_bits(u32 n) {
    u32 e = 31, m;
    while ((n >> e) == 0) --e;
    m = e > 23 ? n >> (e - 23) : n << (23 - e);
    return (127u + e) << 23 | (m & 0x7FFFFFu);
}

void sg_main(void) {
    const u32 hero = RAM(0x21E3F0);
    u32 i, f;
    sv_lay_out_view(SH_BACKGROUND);
    /* Hero 1: its class, a scene node, active, 20 ahead of the camera, two
       units tall, in full health, rage empty. */
    for (i = 0; i < 2404; i += 4) w32(hero + i, 0);
    w32(hero + 0x04, SH_HERO_CLASS);
    w32(hero + 0x0C, RAM(0x320000));
    w32(hero + 0xC8, 1);
    w32(hero + 0x3C, F_20);
    w32(hero + 0x4C, F_20);
    w32(hero + 0x7D4, F_2);
    w32(hero + 0x748, F_100);
    w32(RAM(0x21CC6C), 1); /* the heroes are shown */
    for (f = 1;; ++f) {
        w32(RAM(0x21CC94), f);                          /* the vertical-blank counter */
        w32(RAM(0x21CF58), float_bits(f) - (6u << 23)); /* the game time: f / 64 seconds */
        w32(hero + 0x75C, ((f / SH_RAGE_FRAMES) & 1u) != 0 ? F_100 : 0u);
        sg_frame_built();
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
