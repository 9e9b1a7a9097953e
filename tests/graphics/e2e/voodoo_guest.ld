/* The Voodoo2 guest program at kseg0, like the game's program; its report
   block sits at a fixed address the test reads back. */
ENTRY(vg_start)
SECTIONS
{
  . = 0x80000800;
  .report : { *(.report) }
  . = 0x80001000;
  .text : { *(.text) *(.text.*) }
  . = ALIGN(16);
  .data : { *(.rodata) *(.rodata.*) *(.data) *(.data.*) *(.sdata) *(.sdata.*) }
  .bss : { *(.bss) *(.sbss) *(COMMON) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
