# pc-event fixture program. The driver runs $s0 = 3 passes; each pass calls
# the routine at each of the game's four event pcs, so every pass reaches
# each pc once as the first instruction of its unit:
#   0x80015528  an addu in the middle of straight code
#   0x800136B8  a jal, whose link is written before the event
#   0x800FB548  a branch likely, taken on one pass and not on the others
#   0x800DD24C  an addiu, reached once as a branch's delay slot (no event)
#               and once by a branch to it
# It ends with a syscall.
        .set noreorder
        .set nomacro
        .set noat

        .text
        .globl ev_main
        .type ev_main,@function
ev_main:
        lui     $sp, 0x8040
        addiu   $s0, $zero, 3
        addu    $v0, $zero, $zero
        addu    $v1, $zero, $zero
1:      jal     ev_frame
        addiu   $a0, $s0, 16
        jal     ev_views
        nop
        jal     ev_present
        addu    $a1, $s0, $zero
        jal     ev_text
        addiu   $a0, $zero, 1           # through the delay slot
        jal     ev_text
        addu    $a0, $zero, $zero       # to the event pc itself
        addiu   $s0, $s0, -1
        bne     $s0, $zero, 1b
        nop
        syscall
        nop
        .size ev_main, .-ev_main

        .section .frame, "ax"
        .globl ev_frame
        .type ev_frame,@function
ev_frame:                               # 0x80015520
        addiu   $t0, $v0, 5
        addiu   $v0, $v0, 1
        addu    $v1, $v1, $v0           # 0x80015528
        addiu   $t1, $v1, 3
        sll     $t2, $t1, 2
        jr      $ra
        addiu   $v0, $v0, 1
        .size ev_frame, .-ev_frame

        .section .views, "ax"
        .globl ev_views
        .type ev_views,@function
ev_views:                               # 0x800136B0
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        jal     ev_leaf                 # 0x800136B8
        addiu   $a2, $v0, 7
        lw      $ra, 0($sp)
        jr      $ra
        addiu   $sp, $sp, 8
        .size ev_views, .-ev_views
        .globl ev_leaf
        .type ev_leaf,@function
ev_leaf:
        jr      $ra
        addiu   $a3, $a2, 1
        .size ev_leaf, .-ev_leaf

        .section .present, "ax"
        .globl ev_present
        .type ev_present,@function
ev_present:                             # 0x800FB540
        addiu   $t2, $a1, -2
        xor     $t3, $t2, $v1
        beql    $t2, $zero, 2f          # 0x800FB548
        addiu   $v1, $v1, 100
        addiu   $v1, $v1, 1
2:      jr      $ra
        nop
        .size ev_present, .-ev_present

        .section .text_swap, "ax"
        .globl ev_text
        .type ev_text,@function
ev_text:                                # 0x800DD240
        beq     $a0, $zero, 3f
        nop
        beq     $zero, $zero, 4f
3:      addiu   $t4, $t4, 1             # 0x800DD24C
4:      jr      $ra
        nop
        .size ev_text, .-ev_text
