# Start-up of the scene guest program: a stack below the top of the 8 MiB of
# RAM, the C main at its kseg0 address, then a jump into the boot ROM, which
# ends the run. The three event routines do nothing themselves: reaching
# them is the event.
        .set noreorder
        .section .text.start,"ax",@progbits
        .globl sg_start
        .type sg_start,@function
sg_start:
        lui     $sp, 0x807F
        ori     $sp, $sp, 0xFFF0
        # By its absolute address: a start entered through the uncached alias
        # (as a game disk's program is) goes on in kseg0.
        la      $t9, sg_main
        jalr    $t9
        nop
        lui     $t0, 0xBFC0
        jr      $t0
        nop
        .size sg_start, .-sg_start

        .section .frame_event,"ax",@progbits
        .globl sg_frame_built
        .type sg_frame_built,@function
sg_frame_built:
        jr      $ra
        nop
        .size sg_frame_built, .-sg_frame_built

        .section .text_swap_event,"ax",@progbits
        .globl sg_text_swap
        .type sg_text_swap,@function
sg_text_swap:
        jr      $ra
        nop
        .size sg_text_swap, .-sg_text_swap

        .section .present_event,"ax",@progbits
        .globl sg_present
        .type sg_present,@function
sg_present:
        jr      $ra
        nop
        .size sg_present, .-sg_present
