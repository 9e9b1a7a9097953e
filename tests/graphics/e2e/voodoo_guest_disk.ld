/* The Voodoo2 guest program as a game disk's program: one load segment at
   0x80000000, entered at its start (a branch to the guest's start-up), with
   the report block and the code where the plain program has them. */
ENTRY(vg_disk_start)
PHDRS { image PT_LOAD; }
SECTIONS
{
  . = 0x80000000;
  .boot : { *(.boot) } :image
  . = 0x80000800;
  .report : { *(.report) } :image
  . = 0x80001000;
  .text : { *(.text) *(.text.*) } :image
  . = ALIGN(16);
  .data : { *(.rodata) *(.rodata.*) *(.data) *(.data.*) *(.sdata) *(.sdata.*) *(.bss) *(.sbss) *(COMMON) } :image
  . = ALIGN(4);
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.MIPS.options) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
