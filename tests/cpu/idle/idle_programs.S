# Idle-loop fixture program: a timer interrupt plays the game's vertical blank
# (it advances the tick word and completes a pending swap), and the driver
# waits in each of the four polling loops in turn.
#include "count_delay.h"
#include "polling_loops.h"
        .set noreorder
        .set nomacro
        .set noat

        .section .vector, "ax"
        .globl il_vector
        .type il_vector,@function
il_vector:
        j       0x80002000
        nop
        .size il_vector, .-il_vector

        .text
        .globl il_main
        .type il_main,@function
il_main:
        lui     $t0, 0xBFA0
        lui     $t1, 0x0800             # source 6 (timer 2): enabled, line 0
        sw      $t1, 0x88($t0)
        addiu   $t1, $zero, 2999
        sw      $t1, 0x1E0($t0)         # reload
        addiu   $t1, $zero, 3000
        sw      $t1, 0x1E8($t0)         # counter
        addiu   $t1, $zero, 1
        sw      $t1, 0x1E4($t0)         # enable
        ori     $t1, $zero, 0x401       # IE and IM2
        mtc0    $t1, $12
        lui     $t0, 0x8022
        # Field wait: until three ticks have passed.
        lw      $a0, -0x336C($t0)
        addiu   $v1, $zero, 3
        jal     il_field_wait
        lui     $a1, 0x8022
        # Swap wait: until the next tick completes the swap.
        addiu   $t1, $zero, 5
        sw      $t1, -0x33C0($t0)
        lui     $a2, 0x8022
        jal     il_swap_wait
        lui     $a0, 0x8022
        # Tick change: until the tick moves on.
        lw      $s0, -0x336C($t0)
        jal     il_tick_change
        lui     $v1, 0x8022
        # Count delay: 4,000 Count ticks.
        mfc0    $v0, $9
        addu    $v1, $v0, $zero
        jal     il_count_delay
        addiu   $a0, $zero, 4000
        lui     $t3, 0xBFC0             # leave through the boot ROM: ends the run
        jr      $t3
        nop
        .size il_main, .-il_main

        .section .handler, "ax"
        .globl il_handler
        .type il_handler,@function
il_handler:
        lui     $k1, 0x8022
        lw      $k0, -0x336C($k1)
        addiu   $k0, $k0, 1
        sw      $k0, -0x336C($k1)
        lw      $k0, -0x33C0($k1)
        sw      $k0, -0x3380($k1)
        lui     $k1, 0xBFA0
        addiu   $k0, $zero, 0x40
        sw      $k0, 0xA0($k1)          # INTCLR: source 6
        eret
        nop
        .size il_handler, .-il_handler

        .globl il_count_delay
        count_delay_loop il_count_delay

        tick_change_loop il_tick_change
        swap_wait_loop il_swap_wait
        field_wait_loop il_field_wait
