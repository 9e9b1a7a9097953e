/* pc-event fixtures: the driver, and a routine at each of the game's event
   pcs. */
ENTRY(ev_main)
SECTIONS
{
  . = 0x80001000;
  .text : { *(.text) }
  . = 0x800136B0;
  .views : { *(.views) }
  . = 0x80015520;
  .frame : { *(.frame) }
  . = 0x800DD240;
  .text_swap : { *(.text_swap) }
  . = 0x800FB540;
  .present : { *(.present) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
