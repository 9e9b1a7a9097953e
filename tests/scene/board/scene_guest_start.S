# Start-up of the scene guest program: a stack below the top of the 8 MiB of
# RAM, the C main at its kseg0 address, then a jump into the boot ROM, which
# ends the run. The three event routines do nothing themselves: reaching
# them is the event. The field wait spends about one field of guest time in
# the game's own Count delay loop, at the game's address.
#include "count_delay.h"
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

        # sg_wait_field(): waits 2,000,000 Count ticks (16 ms of the 250 MHz
        # CPU, whose Count ticks at half its clock) in the count delay below,
        # which the board fast-forwards as it does the game's: a frame loop
        # that calls it once a frame takes a field of guest time a frame, so
        # a window run paces it to the display instead of running it flat out.
        .section .text,"ax",@progbits
        .globl sg_wait_field
        .type sg_wait_field,@function
sg_wait_field:
        mfc0    $v0, $9
        addu    $v1, $v0, $zero
        lui     $a0, 0x001E
        j       sg_count_delay
        ori     $a0, $a0, 0x8480
        .size sg_wait_field, .-sg_wait_field

        # The game's count delay loop, word for word at its head pc: loops
        # while (Count - v0) < a0, then returns to sg_wait_field's caller.
        count_delay_loop sg_count_delay
