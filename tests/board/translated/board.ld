/* Board fixtures: the vector words, the program and the handler at the
   addresses the game uses. */
ENTRY(bx_timer)
SECTIONS
{
  . = 0x80000180;
  .vector : { *(.vector) }
  . = 0x80001000;
  .text : { *(.text) *(.text.*) }
  . = 0x80011294;
  .handler : { *(.handler) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
