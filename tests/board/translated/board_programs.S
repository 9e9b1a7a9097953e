# Board fixture programs: the guest programs the system controller, takes its
# interrupts through the exception vector, and returns by ERET.
        .set noreorder
        .set nomacro
        .set noat

# The two words the game installs at its general exception vector.
        .section .vector, "ax"
        .globl bx_vector
        .type bx_vector,@function
bx_vector:
        j       0x80011294
        ori     $k0, $zero, 3
        .size bx_vector, .-bx_vector

        .text
# Enables timer 2 (period 1,000 bus ticks) on interrupt line 0, unmasks IP2
# and spins until the handler has counted three interrupts, then jumps into
# the boot ROM, which ends the run.
        .globl bx_timer
        .type bx_timer,@function
bx_timer:
        lui     $t0, 0xBFA0
        lui     $t1, 0x0800             # source 6 (timer 2): enabled, line 0
        sw      $t1, 0x88($t0)
        addiu   $t1, $zero, 999
        sw      $t1, 0x1E0($t0)         # reload
        addiu   $t1, $zero, 1000
        sw      $t1, 0x1E8($t0)         # counter
        addiu   $t1, $zero, 1
        sw      $t1, 0x1E4($t0)         # enable
        addu    $s0, $zero, $zero
        addu    $v0, $zero, $zero
        ori     $t1, $zero, 0x401       # IE and IM2; BEV and ERL clear
        mtc0    $t1, $12
        addiu   $t2, $zero, 3
1:      addiu   $v0, $v0, 1
        bne     $s0, $t2, 1b
        nop
        .globl bx_timer_done
bx_timer_done:
        lui     $t3, 0xBFC0             # leave through the boot ROM: ends the run
        jr      $t3
        nop
        .size bx_timer, .-bx_timer

# The handler the vector jumps to: counts, acknowledges timer 2 and returns.
        .section .handler, "ax"
        .globl bx_handler
        .type bx_handler,@function
bx_handler:
        lui     $k1, 0xBFA0
        addiu   $s0, $s0, 1
        addiu   $k0, $zero, 0x40
        sw      $k0, 0xA0($k1)          # INTCLR: source 6
        mfc0    $k0, $14
        addu    $s1, $k0, $zero         # the last EPC, for the test
        eret
        nop
        .size bx_handler, .-bx_handler
