/* The widescreen run guest program: the scene view guest's layout over the
   stand-in game code (fixtures/wide_game.S). Every frame it reaches the
   frame event, asks EnemyIsOnScreen about an enemy that the game's own rule
   leaves off screen (the on-screen test says yes), draws through
   MBDrawFrame, checks that the patch region and the routines' first words
   are as built, and shows what it found as its background colour. */
#include "scene_view_layout.h"
#include "wide_run_guest.h"

void sg_frame_built(void);
void sg_present(void);
void sg_wait_field(void);
u32 EnemyIsOnScreen(u32 object);
void MBDrawFrame(void);
extern volatile u32 wide_answer;

#define SCENE RAM(0x310000)
#define ENEMY RAM(0x320000)

static const u32 heads[4][2] = {{RAM(0x3D6D4), 0x27BDFFE8u},
                                {RAM(0x56DF0), 0x27BDFF98u},
                                {RAM(0xA6474), 0x27BDFFD8u},
                                {RAM(0x3F888), 0x3C014248u}};

static int untouched(void) {
    u32 a, i;
    for (a = RAM(0xF000); a < RAM(0xF800); a += 4)
        if (*(volatile u32*)a != 0) return 0;
    for (i = 0; i < 4; ++i)
        if (*(volatile u32*)heads[i][0] != heads[i][1]) return 0;
    return 1;
}

void sg_main(void) {
    u32 f, i;
    sv_lay_out_view(WR_WAITING);
    for (i = 0; i < 0x400; i += 4) w32(ENEMY + i, 0);
    w32(ENEMY + 0xAC, 0x4000);        /* counts for the flag rule */
    w32(ENEMY + 4, ENEMY + 0x200);    /* its record: kind 2, visible */
    w32(ENEMY + 0x200, 2);
    w32(ENEMY + 0xBC, 7);
    wide_answer = 1;
    for (f = 1;; ++f) {
        u32 colour;
        w32(RAM(0x21CC94), f); /* the vertical-blank counter */
        sg_frame_built();
        if (EnemyIsOnScreen(ENEMY)) colour = WR_PATCHED;
        else if (!untouched()) colour = WR_CHANGED;
        else colour = f >= WR_FRAMES ? WR_UNTOUCHED : WR_WAITING;
        MBDrawFrame();
        w32(SCENE + 0x27C, colour);
        sg_present();
        sg_wait_field(); /* a field of guest time a frame */
    }
}
