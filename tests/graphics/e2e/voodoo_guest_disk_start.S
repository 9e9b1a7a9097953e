# The entry of the Voodoo2 guest program booted from a game disk: a branch to
# its start-up over the words up to +0x40, among which native boot hands its
# boot argument over (the guest reads none of them).
        .set noreorder
        .section .boot, "ax"
        .globl vg_disk_start
vg_disk_start:
        b     vg_start
        nop
        .space 0x38
