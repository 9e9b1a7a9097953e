/* A scene guest program as the game's program on a game disk: one load
   segment at 0x80000000 entered at its start, whose first 0x100 bytes hold
   only the start-up (the boot-argument slot at +0x34 stays empty), its
   report block at 0x80000800 and its code from 0x80001000, as the scene
   guest program lays them out, with the frame, present and text-swap
   routines at the game's own event pcs and its count delay at the game's
   idle-loop head. */
ENTRY(sg_start)
PHDRS { image PT_LOAD; }
SECTIONS
{
  . = 0x80000000;
  .start : { *(.text.start) . = 0x100; } :image
  . = 0x80000800;
  .report : { *(.report) } :image
  . = 0x80001000;
  .text : { *(.text) *(.text.*) } :image
  . = ALIGN(16);
  .data : { *(.rodata) *(.rodata.*) *(.data) *(.data.*) *(.sdata) *(.sdata.*) *(.bss) *(.sbss) *(COMMON) } :image
  .count_delay 0x80010FA0 : { *(.count_delay) } :image
  .frame_event 0x80015528 : { *(.frame_event) } :image
  .text_swap_event 0x800DD24C : { *(.text_swap_event) } :image
  .present_event 0x800FB548 : { *(.present_event) } :image
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
