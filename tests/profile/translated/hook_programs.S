# Hero hook fixture program. The driver takes player slot 1 (record R(0))
# through the game's initials and code entry (the code taken with result
# 2), lets it choose a character, passes the game's commit point once,
# calls a name display and a routine call whose words are not the game's,
# passes the slot-move point once and ends with a syscall. The game's
# routines only log what they were called with: the log at 0x80300000 holds
# its count, then one word per call (the commit routine logs a0, the two
# slot routines a0 plus 0x100 and 0x200). The word at 0x80300100 counts the
# runs of the foreign instruction at the call row.
        .set noreorder
        .set nomacro
        .set noat

        .macro log reg
        lui     $t8, 0x8030
        lw      $t9, 0($t8)
        sll     $t6, $t9, 2
        addu    $t6, $t6, $t8
        sw      \reg, 4($t6)
        addiu   $t9, $t9, 1
        sw      $t9, 0($t8)
        .endm

        .text
        .globl hk_main
        .type hk_main,@function
hk_main:
        lui     $sp, 0x8040
        lui     $s1, 0x8022
        addiu   $s1, $s1, -0x1C10       # R(0) = 0x8021E3F0
        addiu   $t0, $zero, 2           # asked for the initials
        sw      $t0, 0xC8($s1)
        jal     hk_initials
        addu    $a0, $zero, $zero
        addiu   $t0, $zero, 3           # asked for the code
        sw      $t0, 0xC8($s1)
        jal     hk_code
        addu    $a0, $zero, $zero
        addiu   $t0, $zero, 1
        sb      $t0, 0x20C($s1)         # the entry taken
        addiu   $t0, $zero, 2
        sh      $t0, 0x20E($s1)         # with result 2
        jal     hk_code
        addu    $a0, $zero, $zero
        addiu   $t0, $zero, 4           # choosing a character
        sw      $t0, 0xC8($s1)
        jal     hk_commit_point
        nop
        addu    $s0, $s1, $zero         # the name row's record: slot 1's
        jal     hk_name_row
        nop
        addu    $s3, $zero, $zero       # the call row's slot: the seated slot 1
        addu    $t7, $zero, $zero
        jal     hk_call_row
        nop
        lui     $t8, 0x8030
        sw      $t7, 0x100($t8)
        jal     hk_move_point
        nop
        syscall
        nop
        .size hk_main, .-hk_main

        .section .name_row, "ax"
hk_name_row:                            # 0x80017248: not the game's call
        addiu   $v1, $zero, 7
        jr      $ra
        nop

        .section .commit_point, "ax"
hk_commit_point:                        # 0x80020280: the game's own word
        lui     $v0, 0x8022
        jr      $ra
        nop

        .section .call_row, "ax"
hk_call_row:                            # 0x80020DD8: not the game's call
        addiu   $t7, $t7, 1
        nop
        jr      $ra
        nop

        .section .slot_routine, "ax"
hk_slot_routine:                        # 0x80021FE0
        ori     $t5, $a0, 0x100
        log     $t5
        jr      $ra
        nop

        .section .commit, "ax"
hk_commit:                              # 0x80064A8C, the game's hero commit
        log     $a0
        jr      $ra
        nop

        .section .initials, "ax"
hk_initials:                            # 0x8006594C
        jr      $ra
        nop

        .section .code, "ax"
hk_code:                                # 0x80066048
        jr      $ra
        nop

        .section .slot_sound, "ax"
hk_slot_sound:                          # 0x80082B50
        ori     $t5, $a0, 0x200
        log     $t5
        jr      $ra
        nop

        .section .move_point, "ax"
hk_move_point:                          # 0x800838F0
        jr      $ra
        nop
