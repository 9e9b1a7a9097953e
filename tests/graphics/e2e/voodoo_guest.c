/* Voodoo2 guest program: what a game does with the graphics chip. It finds
 * the chip on the PCI bus through the system controller's configuration
 * window, sizes and places its memory BAR, opens a memory window onto it,
 * initialises the chip, sets a 640x480 60 Hz video mode, downloads a
 * texture and draws a few frames of depth-tested Gouraud and textured
 * triangles through the setup unit, swapping at vertical retrace while it
 * waits on the status word. Freestanding: no C library, no floating point
 * (the setup unit's float registers are written as bit patterns). */
#include "voodoo_guest_chip.h"

volatile u32 vg_report[VG_REPORT_WORDS] __attribute__((section(".report")));

/* The 32x32 RGB 5:6:5 texture: 4-texel checkers of cream and a red-to-
 * yellow ramp down the rows. */
static u32 texel(u32 s, u32 t) {
    if (((s >> 2) ^ (t >> 2)) & 1) return 0xFFF4u;
    return (31u << 11) | ((t * 2u) << 5);
}

/* Level of detail 3 (32x32), point sampled, clamped, RGB 5:6:5, the unit's
 * output its own texel. */
#define TEX_MODE 0x08241AC0u
#define TEX_LOD ((12u << 6) | 12u)

static void download_texture(void) {
    u32 t, w;
    wait_fifo(8);
    REG(VG_CHIP_TMU0 | VG_textureMode) = TEX_MODE;
    REG(VG_CHIP_TMU0 | VG_tLOD) = TEX_LOD;
    REG(VG_CHIP_TMU0 | VG_tDetail) = 0;
    REG(VG_CHIP_TMU0 | VG_texBaseAddr) = 0;
    for (t = 0; t < 32; ++t) {
        wait_fifo(16);
        for (w = 0; w < 16; ++w)
            VOODOO[(VG_WINDOW_TEX + (3u << 17) + (t << 9) + (w << 2)) / 4] =
                texel(2 * w, t) | texel(2 * w + 1, t) << 16;
    }
}

static void draw_frame(int k) {
    int dx = 24 * k;
    struct vertex shaded[3] = {
        {80 + dx, 400, 0xFFFF2020u, 10000, 0, 0},
        {560 + dx, 430, 0xFF20FF20u, 40000, 0, 0},
        {320 + dx, 50, 0xFF2020FFu, 25000, 0, 0},
    };
    struct vertex quad[4] = {
        {200, 120, 0xFFFFFFFFu, 22000, 0, 0},
        {460, 120, 0xFFFFFFFFu, 22000, 256, 0},
        {200, 380, 0xFFFFFFFFu, 28000, 0, 256},
        {460, 380, 0xFFFFFFFFu, 28000, 256, 256},
    };
    /* A small marker that walks along the top, one step per frame. */
    struct vertex marker[3] = {
        {20 + 60 * k, 10, 0xFFFFFF00u, 100, 0, 0},
        {60 + 60 * k, 10, 0xFFFFFF00u, 100, 0, 0},
        {40 + 60 * k, 40, 0xFFFF00FFu, 100, 0, 0},
    };
    clear(FBZ_FILL_BACK, 0x00102040u);
    wait_fifo(2);
    REG(VG_fbzMode) = FBZ_DRAW;
    strip(shaded, 3, 0);
    strip(quad, 4, 1);
    strip(marker, 3, 0);
}

#ifdef VG_MOVIE
/* Built with VG_MOVIE, the program also keeps the game's movie state as the
 * game's movie player does while it shows a cinematic: movie 0 of the movie
 * table ("movies/intro", frames 0 to 1000) is on screen through a blit
 * record of the model the player names, at full brightness, one movie frame
 * per picture. */
static const char movie_path[] = "movies/intro";

static void movie_state(int frame) {
    volatile u32* player = (volatile u32*)0x80192500u; /* model, blit, play, frame */
    volatile u32* blit = (volatile u32*)0x80300000u;
    volatile u32* entry = (volatile u32*)0x8015463Cu;  /* path, first and last frame */
    entry[0] = (u32)movie_path;
    entry[1] = 0;
    entry[2] = 1000;
    *(volatile u32*)0x8021CEA0u = 0;                    /* the movie shown */
    blit[0] = 0x11u << 16;                              /* the model at +2 */
    blit[1] = 0;                                        /* shown, fade 0 */
    player[0] = 0x11u;
    player[1] = (u32)blit;
    player[2] = 1;
    player[3] = (u32)frame;
}
#endif

#ifdef VG_SOUND
/* Built with VG_SOUND, the program also plays a level of realm 2 (game
 * state 0x400F, not paused, realm word 2, level 5) and asks for one game
 * sound each picture: its sound directory holds one bank "ORC" whose first
 * sound, "S_GRUNT", is board sound 70, and each request is an entry of the
 * game's ring of sound requests (1024 entries of 12 bytes: bank 0, sound 0)
 * and a step of the ring's head. */
static void sound_state(int frame) {
    volatile u32* directory = (volatile u32*)0x80300000u;
    volatile u32* ring = (volatile u32*)0x8018E6C0u;
    volatile u32* head = (volatile u32*)0x801540FCu;
    const u32 entry = (u32)frame & 1023u;
    *(volatile u32*)0x8021CC00u = 0x400Fu; /* playing a level */
    *(volatile u32*)0x8021CDD0u = 0;       /* not paused */
    *(volatile u32*)0x8021CE90u = 2;       /* realm 2 */
    *(volatile u32*)0x8021CBE8u = 5;       /* level 5 */
    *(volatile u32*)0x8021CDDCu = (u32)directory;
    directory[1] = 1;                                 /* one bank */
    directory[4] = (u32)directory + 0x100;            /* the banks */
    directory[5] = (u32)directory + 0x1000;           /* the sound names */
    directory[0x110 / 4] = 0x0043524Fu;               /* "ORC" */
    *(volatile unsigned short*)0x80300124u = 1;       /* one sound */
    *(volatile unsigned short*)0x8030012Au = 70;      /* board sound 70 */
    directory[0x1000 / 4] = 0x52475F53u;              /* "S_GR" */
    directory[0x1004 / 4] = 0x00544E55u;              /* "UNT" */
    ring[3 * entry] = 0;
    ring[3 * entry + 1] = 0; /* bank 0, sound 0 */
    ring[3 * entry + 2] = 0;
    *head = (entry + 1) & 1023u;
}
#endif

void vg_main(void) {
    int device, k;
    vg_report[VG_REPORT_STAGE] = 1;
    NILE[NILE_PCIINIT1] = CONFIG_INIT;
    NILE[NILE_PCIW1] = CONFIG_WINDOW;
    device = find_voodoo();
    if (device < 0) {
        vg_report[VG_REPORT_STAGE] = VG_STAGE_NO_CHIP;
        return;
    }
    setup_pci((u32)device);
    vg_report[VG_REPORT_STAGE] = 2;
    init_voodoo();
    vg_report[VG_REPORT_STAGE] = 3;
    clear(FBZ_FILL_FRONT, 0x00303030u);
    download_texture();
    vg_report[VG_REPORT_STAGE] = 4;
    for (k = 0; k < VG_FRAMES; ++k) {
        draw_frame(k & 3);
#ifdef VG_MOVIE
        movie_state(k);
#endif
#ifdef VG_SOUND
        sound_state(k);
#endif
        wait_idle();
        wait_fifo(1);
        REG(VG_swapbufferCMD) = 1; /* at the next vertical retrace */
        wait_swaps_done();
        vg_report[VG_REPORT_SWAPS] = (u32)(k + 1);
    }
    /* Let the last picture be scanned out whole. */
    wait_vretrace();
    wait_vretrace();
    vg_report[VG_REPORT_STATUS] = status();
    vg_report[VG_REPORT_TRIANGLES] = REG(VG_fbiTrianglesOut);
    vg_report[VG_REPORT_SWAP_HISTORY] = REG(VG_fbiSwapHistory);
    vg_report[VG_REPORT_POLLS] = polls;
    vg_report[VG_REPORT_STAGE] = VG_STAGE_DONE;
}
