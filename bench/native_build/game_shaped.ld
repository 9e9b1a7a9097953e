/* The game-shaped program: one load segment from 0x80000000, its start
   first, then its data (jump tables and the tables it works on) below the
   game's idle-loop heads, the four idle loops at those heads, and its code
   above them. Only executable sections are code to the translation; the
   words between the sections are zeros of the image. */
ENTRY(__start)
PHDRS { image PT_LOAD; }
SECTIONS
{
  . = 0x80000000;
  .start : { *(.text.start) } :image
  .data ALIGN(16) : { *(.rodata) *(.rodata.*) *(.data) *(.data.*) *(.sdata) *(.sdata.*) *(.bss) *(.sbss) *(COMMON) } :image
  .count_delay 0x80010FA0 : { *(.count_delay) } :image
  .tick_change 0x800136D0 : { *(.tick_change) } :image
  .swap_wait 0x800158B8 : { *(.swap_wait) } :image
  .field_wait 0x800158EC : { *(.field_wait) } :image
  .text ALIGN(16) : { *(.text) *(.text.*) } :image
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
