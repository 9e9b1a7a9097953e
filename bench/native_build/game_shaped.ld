/* The game-shaped program: one load segment from 0x80000000, its start
   first, code, then its data (jump tables and the tables it works on). */
ENTRY(__start)
PHDRS { image PT_LOAD; }
SECTIONS
{
  . = 0x80000000;
  .text : { *(.text.start) *(.text) *(.text.*) } :image
  . = ALIGN(16);
  .data : { *(.rodata) *(.rodata.*) *(.data) *(.data.*) *(.sdata) *(.sdata.*) *(.bss) *(.sbss) *(COMMON) } :image
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
