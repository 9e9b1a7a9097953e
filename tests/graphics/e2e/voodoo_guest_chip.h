/* The Voodoo2 chip as a guest program drives it: finding it on the PCI bus
 * through the system controller's configuration window, placing its memory
 * window, a 640x480 60 Hz mode, the FIFO and status waits, and drawing
 * through the setup unit. The including program defines vg_report. */
#ifndef QEL_VOODOO_GUEST_CHIP_H
#define QEL_VOODOO_GUEST_CHIP_H

#include "voodoo_guest_regs.h"

typedef unsigned int u32;

extern volatile u32 vg_report[VG_REPORT_WORDS];

#define VG_CHIP static __attribute__((unused))

/* System controller (Vrc5074) registers, uncached. */
#define NILE ((volatile u32*)0xBFA00000u)
#define NILE_PCIW0 (0x060 / 4)
#define NILE_PCIW1 (0x068 / 4)
#define NILE_PCIINIT0 (0x0F0 / 4)
#define NILE_PCIINIT1 (0x0F8 / 4)

/* Configuration cycles: PCIW1 maps 32 MiB at physical 0x0A000000; the PCI
 * address carries the IDSEL bit of the device (bit 21 + device number) and
 * the register offset. The graphics window: PCIW0 maps 16 MiB at physical
 * 0x08000000 onto PCI memory 0x08000000, where BAR0 is placed. */
#define CONFIG_PHYS 0x0A000000u
#define CONFIG_WINDOW (CONFIG_PHYS | 11u)         /* size code 11: 32 MiB */
#define CONFIG_INIT 0x0000000Au                   /* cycle type 5 */
#define VOODOO_PHYS 0x08000000u
#define VOODOO_WINDOW (VOODOO_PHYS | 12u)         /* size code 12: 16 MiB */
#define VOODOO_INIT (VOODOO_PHYS | 6u)            /* cycle type 3: memory */
#define KSEG1 0xA0000000u

VG_CHIP volatile u32* config_word(u32 device, u32 reg) {
    return (volatile u32*)(KSEG1 + CONFIG_PHYS + (1u << (21 + device)) + reg);
}

#define VOODOO ((volatile u32*)(KSEG1 + VOODOO_PHYS))
#define REG(off) VOODOO[(off) / 4]

static u32 polls;

VG_CHIP u32 status(void) {
    ++polls;
    return REG(VG_status);
}

/* Room for n register writes (pairs) in the PCI FIFO. */
VG_CHIP void wait_fifo(u32 n) {
    while (VG_STATUS_FIFO_FREE(status()) < n) {
    }
}

VG_CHIP void wait_idle(void) {
    while (status() & VG_STATUS_BUSY) {
    }
}

VG_CHIP void wait_swaps_done(void) {
    while (VG_STATUS_SWAPS(status()) != 0) {
    }
}

/* The start of the next vertical retrace. */
VG_CHIP void wait_vretrace(void) {
    while (status() & VG_STATUS_VRETRACE) {
    }
    while (!(status() & VG_STATUS_VRETRACE)) {
    }
}

/* IEEE single bits of n / 2^frac for |n| < 2^24, without an FPU. */
VG_CHIP u32 fbits(int n, int frac) {
    u32 sign = 0, m, e;
    if (n == 0) return 0;
    if (n < 0) {
        sign = 0x80000000u;
        n = -n;
    }
    m = (u32)n;
    e = 23;
    while (m < 0x800000u) {
        m <<= 1;
        --e;
    }
    return sign | ((e + 127u - (u32)frac) << 23) | (m & 0x7FFFFFu);
}

VG_CHIP int find_voodoo(void) {
    u32 device;
    for (device = 0; device < 4; ++device) {
        u32 id = *config_word(device, 0x00);
        if (id == 0x0002121Au) {
            vg_report[VG_REPORT_PCI_ID] = id;
            vg_report[VG_REPORT_PCI_SLOT] = device;
            return (int)device;
        }
    }
    return -1;
}

VG_CHIP void setup_pci(u32 device) {
    *config_word(device, 0x10) = 0xFFFFFFFFu; /* size the BAR */
    vg_report[VG_REPORT_BAR_SIZE] = *config_word(device, 0x10);
    *config_word(device, 0x10) = VOODOO_PHYS;
    *config_word(device, 0x04) = 0x2u;        /* memory space */
    *config_word(device, 0x40) = 0x3u;        /* init registers and PCI FIFO */
    vg_report[VG_REPORT_INIT_ENABLE] = *config_word(device, 0x40);
    NILE[NILE_PCIINIT0] = VOODOO_INIT;
    NILE[NILE_PCIW0] = VOODOO_WINDOW;
}

/* 640x480 at 60 Hz: 800 clocks per line, 525 lines, two frame buffers and a
 * depth buffer of 150 pages of 4 KiB each, 640 pixels per row. */
VG_CHIP void init_voodoo(void) {
    REG(VG_fbiInit0) = 0x00000416u; /* graphics and FIFO reset */
    REG(VG_fbiInit0) = 0x00000410u; /* stall enable, low-water mark 16 pairs */
    REG(VG_fbiInit1) = 0x002001A2u; /* 10 x 64 pixels per row, video on */
    REG(VG_fbiInit2) = 0x80000040u | (150u << 11);
    REG(VG_fbiInit3) = 0x001E4000u;
    REG(VG_fbiInit4) = 0x00000001u;
    REG(VG_hSync) = (703u << 16) | 95u;
    REG(VG_vSync) = (513u << 16) | 12u;
    REG(VG_backPorch) = (33u << 16) | 46u;
    REG(VG_videoDimensions) = (480u << 16) | 640u;
    REG(VG_nopCMD) = 3u;
    REG(VG_clipLeftRight) = 640u;
    REG(VG_clipLowYHighY) = 480u;
    REG(VG_alphaMode) = 0;
    REG(VG_fogMode) = 0;
}

struct vertex {
    int x, y;  /* pixels */
    u32 argb;
    int z;     /* depth, 0 .. 65535 */
    int s, t;  /* texels at level 0 (256 across the texture) */
};

VG_CHIP void send_vertex(const struct vertex* v, int textured, u32 command) {
    wait_fifo(textured ? 8 : 6);
    REG(VG_sVx) = fbits(v->x, 0);
    REG(VG_sVy) = fbits(v->y, 0);
    REG(VG_sARGB) = v->argb;
    REG(VG_sVz) = fbits(v->z, 0);
    if (textured) {
        REG(VG_sS_W0) = fbits(v->s, 0);
        REG(VG_sT_W0) = fbits(v->t, 0);
    }
    REG(command) = 1;
}

/* A strip of n vertices through the setup unit. */
VG_CHIP void strip(const struct vertex* v, int n, int textured) {
    int i;
    wait_fifo(4);
    REG(VG_sSetupMode) = textured ? 0x27u : 0x07u; /* RGB, alpha, Z (, S and T) */
    REG(VG_fbzColorPath) = textured ? 0x18000005u : 0x10000000u;
    for (i = 0; i < n; ++i) send_vertex(&v[i], textured, i == 0 ? VG_sBeginTriCMD : VG_sDrawTriCMD);
}

/* Depth test "less", colour and depth writes, the back buffer, clipped. */
#define FBZ_DRAW 0x00004631u
#define FBZ_FILL_BACK 0x00004601u
#define FBZ_FILL_FRONT 0x00000601u

VG_CHIP void clear(u32 mode, u32 rgb) {
    wait_fifo(4);
    REG(VG_fbzMode) = mode;
    REG(VG_color1) = rgb;
    REG(VG_zaColor) = 0xFFFFu;
    REG(VG_fastfillCMD) = 0;
}

#endif
