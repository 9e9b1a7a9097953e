/* The widescreen run guest program: the scene guest program's layout as the
   game's program on a game disk (one load segment at 0x80000000 entered at
   its start, whose first 0x100 bytes hold only the start-up), with the
   stand-in game code at the game's addresses. */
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
  ASSERT(. <= 0x8000F000, "the program reaches into the widescreen patch region")
  .count_delay 0x80010FA0 : { *(.count_delay) } :image
  .frame_event 0x80015528 : { *(.frame_event) } :image
  .text_swap_event 0x800DD24C : { *(.text_swap_event) } :image
  .present_event 0x800FB548 : { *(.present_event) } :image
  INCLUDE wide_game_sections.ld
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
