/* Voodoo2 register offsets for the guest program, in bytes from the start of
 * the chip's register window. They are the register indexes of the device's
 * register table (runtime/graphics/glide/register_map.h: offset = index * 4);
 * the end-to-end test checks every name below against that table. Plain
 * defines, so that the guest's C and the host's C++ both read this file. */
#ifndef QEL_VOODOO_GUEST_REGS_H
#define QEL_VOODOO_GUEST_REGS_H

/* PCI memory window: registers, linear frame buffer, texture memory. */
#define VG_WINDOW_REGS 0x000000u
#define VG_WINDOW_LFB 0x400000u
#define VG_WINDOW_TEX 0x800000u
/* Chip select of a register offset: bit 10 FBI, bit 11 TMU0, bit 12 TMU1. */
#define VG_CHIP_TMU0 0x800u

#define VG_status 0x000u
#define VG_intrCtrl 0x004u
#define VG_fbzColorPath 0x104u
#define VG_fogMode 0x108u
#define VG_alphaMode 0x10Cu
#define VG_fbzMode 0x110u
#define VG_lfbMode 0x114u
#define VG_clipLeftRight 0x118u
#define VG_clipLowYHighY 0x11Cu
#define VG_nopCMD 0x120u
#define VG_fastfillCMD 0x124u
#define VG_swapbufferCMD 0x128u
#define VG_fogColor 0x12Cu
#define VG_zaColor 0x130u
#define VG_chromaKey 0x134u
#define VG_color0 0x144u
#define VG_color1 0x148u
#define VG_fbiInit4 0x200u
#define VG_vRetrace 0x204u
#define VG_backPorch 0x208u
#define VG_videoDimensions 0x20Cu
#define VG_fbiInit0 0x210u
#define VG_fbiInit1 0x214u
#define VG_fbiInit2 0x218u
#define VG_fbiInit3 0x21Cu
#define VG_hSync 0x220u
#define VG_vSync 0x224u
#define VG_fbiInit5 0x244u
#define VG_fbiInit6 0x248u
#define VG_fbiInit7 0x24Cu
#define VG_fbiSwapHistory 0x258u
#define VG_fbiTrianglesOut 0x25Cu
#define VG_sSetupMode 0x260u
#define VG_sVx 0x264u
#define VG_sVy 0x268u
#define VG_sARGB 0x26Cu
#define VG_sVz 0x280u
#define VG_sS_W0 0x28Cu
#define VG_sT_W0 0x290u
#define VG_sDrawTriCMD 0x2A0u
#define VG_sBeginTriCMD 0x2A4u
#define VG_textureMode 0x300u
#define VG_tLOD 0x304u
#define VG_tDetail 0x308u
#define VG_texBaseAddr 0x30Cu

/* Status word fields. */
#define VG_STATUS_FIFO_FREE(s) ((s) & 0x3Fu)
#define VG_STATUS_VRETRACE 0x40u
#define VG_STATUS_BUSY 0x380u
#define VG_STATUS_SWAPS(s) (((s) >> 28) & 7u)

/* The guest's report block (32-bit words at VG_REPORT_ADDRESS). */
#define VG_REPORT_ADDRESS 0x80000800u
#define VG_REPORT_STAGE 0      /* VG_STAGE_DONE once the program has finished */
#define VG_REPORT_PCI_ID 1     /* device and vendor id of the chip found */
#define VG_REPORT_PCI_SLOT 2   /* its bus device number */
#define VG_REPORT_BAR_SIZE 3   /* BAR0 read back after all ones were written */
#define VG_REPORT_INIT_ENABLE 4
#define VG_REPORT_SWAPS 5      /* frames drawn and swapped */
#define VG_REPORT_POLLS 6      /* status reads */
#define VG_REPORT_STATUS 7     /* the last status word */
#define VG_REPORT_TRIANGLES 8  /* fbiTrianglesOut at the end */
#define VG_REPORT_SWAP_HISTORY 9
#define VG_REPORT_WORDS 16
#define VG_STAGE_DONE 0x600Du
#define VG_STAGE_NO_CHIP 0xDEAD0001u

/* What the program draws: four frames, unless the build asks for more (the
 * whole-board benchmark draws without end, repeating the four pictures). */
#ifndef VG_FRAMES
#define VG_FRAMES 4
#endif

#endif
