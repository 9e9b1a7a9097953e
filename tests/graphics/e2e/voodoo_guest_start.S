# Start-up of the Voodoo2 guest program: a stack below the top of the 8 MiB
# of RAM, the C main, then a jump into the boot ROM, which ends the run.
        .set noreorder
        .text
        .globl vg_start
        .type vg_start,@function
vg_start:
        lui     $sp, 0x807F
        ori     $sp, $sp, 0xFFF0
        jal     vg_main
        nop
        lui     $t0, 0xBFC0
        jr      $t0
        nop
        .size vg_start, .-vg_start
