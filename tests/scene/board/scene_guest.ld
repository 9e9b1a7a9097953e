/* The scene guest program at kseg0. Its frame, present and text-swap routines
   sit at the game's own event pcs, so the runtime raises the game's pc events
   when the program calls them; its count delay sits at the game's idle-loop
   head, so the board fast-forwards it. */
ENTRY(sg_start)
SECTIONS
{
  . = 0x80000800;
  .report : { *(.report) }
  . = 0x80001000;
  .text : { *(.text.start) *(.text) *(.text.*) }
  . = ALIGN(16);
  .data : { *(.rodata) *(.rodata.*) *(.data) *(.data.*) *(.sdata) *(.sdata.*) }
  .bss : { *(.bss) *(.sbss) *(COMMON) }
  .count_delay 0x80010FA0 : { *(.count_delay) }
  .frame_event 0x80015528 : { *(.frame_event) }
  .text_swap_event 0x800DD24C : { *(.text_swap_event) }
  .present_event 0x800FB548 : { *(.present_event) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
