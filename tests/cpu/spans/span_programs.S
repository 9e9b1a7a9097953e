# Accepted-span fixture program. The driver sets FCR31 from $a0 and runs $a1
# rounds; each round takes 128 bytes of inputs from 0x80200000 on and leaves
# 64 bytes of results from 0x80210000 on:
#   inputs  +0 x ($f12), +4 scale ($f1), +8 inner scale ($f14),
#           +12..+24 the vector ($f12..$f15), +28 the address of a 1.0 ($a3),
#           +32.. the 4 x 4 matrix, +96 the address of row 0's last term ($a2)
#   results +0 the polynomial, +4.. the transformed vector, +20 $v0, +24 $v1,
#           +28 $t5, +32 the condition code after the matrix
        .set fp=64                      # odd single registers, as the game uses them
        .set oddspreg
        .set noreorder
        .set nomacro
        .set noat

        .text
        .globl sp_main
        .type sp_main,@function
sp_main:
        ctc1    $a0, $31
        lui     $s0, 0x8020
        lui     $s1, 0x8021
        addu    $s2, $a1, $zero
1:      lwc1    $f12, 0($s0)
        lwc1    $f1, 4($s0)
        lwc1    $f14, 8($s0)
        lw      $a3, 28($s0)
        jal     sp_polynomial
        nop
        swc1    $f0, 0($s1)
        sw      $v0, 20($s1)
        sw      $v1, 24($s1)
        sw      $t5, 28($s1)
        lwc1    $f12, 12($s0)
        lwc1    $f13, 16($s0)
        lwc1    $f14, 20($s0)
        lwc1    $f15, 24($s0)
        c.lt.s  $f12, $f13              # a condition the spans leave alone
        lw      $a2, 96($s0)
        addiu   $a0, $s1, 4
        jal     sp_matrix
        addiu   $a1, $s0, 32
        addiu   $t0, $zero, 0
        bc1t    2f
        nop
        addiu   $t0, $zero, 1
2:      sw      $t0, 32($s1)
        addiu   $s0, $s0, 128
        addiu   $s2, $s2, -1
        bne     $s2, $zero, 1b
        addiu   $s1, $s1, 64
        syscall
        nop
        .size sp_main, .-sp_main

# Four rows of a matrix times the vector $f12..$f15; rows 0 to 2 begin at
# 0x800C69C4, 0x800C6A00 and 0x800C6A3C, the last row's span at 0x800C6A78.
        .section .matrix, "ax"
        .globl sp_matrix
        .type sp_matrix,@function
# Rows 1 and 2 of the matrix routine hold the same code.
        .macro MATRIX_ROW
        mul.s   $f4, $f4, $f12
        mul.s   $f6, $f6, $f13
        add.s   $f4, $f4, $f6
        mul.s   $f8, $f8, $f14
        add.s   $f4, $f4, $f8
        mul.s   $f10, $f10, $f15
        add.s   $f4, $f4, $f10
        swc1    $f4, 0($a0)
        .endm

sp_matrix:
        lwc1    $f4, 0($a1)
        lwc1    $f6, 4($a1)
        lwc1    $f8, 8($a1)
        lwc1    $f10, 12($a1)
        # row 0
        mul.s   $f4, $f4, $f12
        mul.s   $f6, $f6, $f13
        sub.s   $f4, $f4, $f6
        mul.s   $f8, $f8, $f14
        add.s   $f4, $f4, $f8
        lwc1    $f10, 0($a2)            # the last term, through the driver's address
        add.s   $f4, $f4, $f10
        swc1    $f4, 0($a0)
        lwc1    $f4, 16($a1)
        lwc1    $f6, 20($a1)
        lwc1    $f8, 24($a1)
        lwc1    $f10, 28($a1)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, 16
        nop
        # row 1
        MATRIX_ROW
        lwc1    $f4, 16($a1)
        lwc1    $f6, 20($a1)
        lwc1    $f8, 24($a1)
        lwc1    $f10, 28($a1)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, 16
        nop
        # row 2, the same code; then the last row's operands
        MATRIX_ROW
        lwc1    $f2, 16($a1)
        lwc1    $f7, 20($a1)
        lwc1    $f8, 24($a1)
        lwc1    $f10, 28($a1)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, 16
        nop
        # row 3
        mul.s   $f7, $f2, $f7
        mul.s   $f8, $f8, $f2
        add.s   $f6, $f7, $f8
        mul.s   $f10, $f10, $f2
        add.s   $f6, $f6, $f10
        mul.s   $f4, $f6, $f12
        swc1    $f4, 0($a0)
        jr      $ra
        nop
        .size sp_matrix, .-sp_matrix

# A polynomial in $f12 scaled by $f1 (instruction 32) and, inside, by $f14.
        .section .polynomial, "ax"
        .globl sp_polynomial
        .type sp_polynomial,@function
sp_polynomial:
        mul.s   $f0, $f12, $f12         # 0: x^2
        lui     $t0, %hi(sp_coefficient)
        lwc1    $f2, %lo(sp_coefficient)($t0)   # 1/120
        addiu   $t0, $t0, %lo(sp_coefficient)
        lui     $t1, 0xBE2A
        ori     $t1, $t1, 0xAAAB
        mtc1    $t1, $f4                # -1/6
        mul.s   $f2, $f2, $f0
        add.s   $f2, $f2, $f4
        mul.s   $f2, $f2, $f0
        mul.s   $f2, $f2, $f14          # 10
        lw      $t2, 0($a3)             # 11: 1.0 through the driver's address
        mtc1    $t2, $f6
        add.s   $f2, $f2, $f6
        mul.s   $f2, $f2, $f12          # sin x, roughly
        abs.s   $f8, $f2                # 15
        neg.s   $f10, $f8
        sub.s   $f10, $f10, $f6
        mov.s   $f16, $f10
        div.s   $f16, $f16, $f12        # 19: divides by x
        sqrt.s  $f18, $f8               # 20
        mfc1    $t3, $f18
        srl     $t4, $t3, 23
        andi    $t4, $t4, 0xFF
        addu    $v0, $t4, $t0
        sltu    $v1, $t3, $t1           # 25
        xor     $t5, $t3, $t1
        sll     $t5, $t5, 2
        add.s   $f0, $f0, $f16
        add.s   $f0, $f0, $f2
        sub.s   $f0, $f0, $f6           # 30
        mul.s   $f0, $f0, $f0
        mul.s   $f0, $f0, $f1           # 32: the scale
        add.s   $f0, $f0, $f2
        jr      $ra
        nop
        .size sp_polynomial, .-sp_polynomial

        .section .rodata
sp_coefficient:
        .word   0x3C088889
