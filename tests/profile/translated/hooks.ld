/* Hero hook fixtures: the driver, and a routine at each game pc the hero
   hooks act on or transfer to. */
ENTRY(hk_main)
SECTIONS
{
  . = 0x80001000;
  .text : { *(.text) }
  . = 0x80017248;
  .name_row : { *(.name_row) }
  . = 0x80020280;
  .commit_point : { *(.commit_point) }
  . = 0x80020DD8;
  .call_row : { *(.call_row) }
  . = 0x80021FE0;
  .slot_routine : { *(.slot_routine) }
  . = 0x80064A8C;
  .commit : { *(.commit) }
  . = 0x8006594C;
  .initials : { *(.initials) }
  . = 0x80066048;
  .code : { *(.code) }
  . = 0x80082B50;
  .slot_sound : { *(.slot_sound) }
  . = 0x800838F0;
  .move_point : { *(.move_point) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
