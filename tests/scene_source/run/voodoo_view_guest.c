/* The Voodoo view guest program: the scene guest's start-up and events, and
   a picture of its own on the Voodoo2: the chip found and set to 640x480,
   then each frame a dark blue background and one Gouraud triangle drawn into
   the back buffer and swapped at the vertical retrace, without end. It lays
   out no scene, so with the scene source off the window shows the Voodoo2
   picture. */
#include "../../graphics/e2e/voodoo_guest_chip.h"

volatile u32 vg_report[VG_REPORT_WORDS] __attribute__((section(".report")));

void sg_frame_built(void);
void sg_present(void);

#define VV_BACKGROUND 0x00102040u

void sg_main(void) {
    static const struct vertex triangle[3] = {
        {80, 400, 0xFFFF2020u, 10000, 0, 0},
        {560, 430, 0xFF20FF20u, 40000, 0, 0},
        {320, 50, 0xFF2020FFu, 25000, 0, 0},
    };
    int device;
    NILE[NILE_PCIINIT1] = CONFIG_INIT;
    NILE[NILE_PCIW1] = CONFIG_WINDOW;
    device = find_voodoo();
    if (device < 0) return; /* the boot ROM ends the run */
    setup_pci((u32)device);
    init_voodoo();
    clear(FBZ_FILL_FRONT, VV_BACKGROUND);
    for (;;) {
        clear(FBZ_FILL_BACK, VV_BACKGROUND);
        wait_fifo(2);
        REG(VG_fbzMode) = FBZ_DRAW;
        strip(triangle, 3, 0);
        wait_idle();
        wait_fifo(1);
        REG(VG_swapbufferCMD) = 1; /* at the next vertical retrace */
        wait_swaps_done();
        sg_frame_built();
        sg_present();
    }
}
