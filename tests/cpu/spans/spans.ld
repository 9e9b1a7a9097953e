/* Accepted-span fixtures: the driver, and the polynomial and the matrix
   routine at the addresses the game uses. */
ENTRY(sp_main)
SECTIONS
{
  . = 0x80001000;
  .text : { *(.text) }
  . = 0x80003000;
  .rodata : { *(.rodata) }
  . = 0x800C69B4;
  .matrix : { *(.matrix) }
  . = 0x80116A7C;
  .polynomial : { *(.polynomial) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
