/* Idle-loop fixtures: the exception vector, the driver, the interrupt handler
   and the four polling loops at the addresses the game uses. */
ENTRY(il_main)
SECTIONS
{
  . = 0x80000180;
  .vector : { *(.vector) }
  . = 0x80001000;
  .text : { *(.text) }
  . = 0x80002000;
  .handler : { *(.handler) }
  . = 0x80010FA0;
  .count_delay : { *(.count_delay) }
  . = 0x800136D0;
  .tick_change : { *(.tick_change) }
  . = 0x800158B8;
  .swap_wait : { *(.swap_wait) }
  . = 0x800158EC;
  .field_wait : { *(.field_wait) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
