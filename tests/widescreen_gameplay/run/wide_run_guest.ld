/* The widescreen run guest program: the scene guest program's layout, with
   the stand-in game code at the game's addresses. */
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
  ASSERT(. <= 0x8000F000, "the program reaches into the widescreen patch region")
  .count_delay 0x80010FA0 : { *(.count_delay) }
  .frame_event 0x80015528 : { *(.frame_event) }
  .text_swap_event 0x800DD24C : { *(.text_swap_event) }
  .present_event 0x800FB548 : { *(.present_event) }
  INCLUDE wide_game_sections.ld
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
