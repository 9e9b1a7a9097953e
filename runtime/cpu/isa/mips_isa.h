// MIPS IV / R5000 instruction set: one declarative table of encodings and
// opcode facts (mnemonic, operand layout, step cost, delay slot, memory width,
// what the instruction needs), a decoder, a disassembler and the pure value
// rules (partial-word merges, division) that every executor shares.
#pragma once

#include <cstdint>
#include <string>

namespace qel::mips {

// Operand layouts, used by the disassembler and by executors to read fields.
enum class Form : uint8_t {
    // Used by SYNC, the TLB operations and ERET; the disassembler prints the bare mnemonic.
    kNone,        // no operands
    kRdRsRt,      // add rd,rs,rt
    // Source and amount swap places compared with kRdRsRt: rt holds the value to shift and rs the
    // shift count, so rt is printed first.
    kRdRtRs,      // sllv rd,rt,rs
    // The count is the raw 5-bit field. DSLL32, DSRL32 and DSRA32 share this layout, and in MIPS
    // their field stands for a shift 32 larger than the number stored.
    kRdRtSa,      // sll rd,rt,sa
    kRsRt,        // mult rs,rt / teq rs,rt
    kRd,          // mfhi rd
    kRs,          // mthi rs / jr rs
    // rd names the register that receives the return address, so it need not be ra.
    kRdRs,        // jalr rd,rs
    // The immediate is sign-extended, also for SLTIU and ADDIU, whose names suggest unsigned
    // operands.
    kRtRsSimm,    // addiu rt,rs,-4
    // The immediate is zero-extended, so ORI with 0xFFFF leaves the bits above 15 of rs as they
    // were.
    kRtRsUimm,    // ori rt,rs,0x1234
    kRtUimm,      // lui rt,0x1234
    kRsRtBranch,  // beq rs,rt,target
    // In the REGIMM rows the rt bits select the operation, and in BLEZ and BGTZ they must be zero.
    // Either way rt is no operand here.
    kRsBranch,    // bgez rs,target
    // The operand is a word index within a 256 MB region, so the target depends on the pc as well
    // as on the word.
    kJump,        // j target
    kRsSimm,      // tgei rs,imm
    // The partial-word loads and stores and the LL/SC family use this layout too; the offset is
    // signed.
    kMem,         // lw rt,off(base)
    // Same bits as kMem, but the rt field numbers a floating-point register.
    kFpMem,       // lwc1 ft,off(base)
    kCode,        // syscall code
    // Bits 0 to 2 hold a register select, which the row masks leave free; bits 3 to 10 must be
    // zero or the word does not match.
    kCp0Move,     // mfc0 rt,$rd
    kCp1Move,     // mfc1 rt,fs
    // The rt field is an operation or hint number, not a register. PREF shares this layout with
    // CACHE.
    kCacheOp,     // cache op,off(base)
    kBc1,         // bc1t cc,target
    kMovCf,       // movf rd,rs,cc
    // One row covers a whole operand format, so the Op tells single from double but not add from
    // compare. An executor has to look at funct() for the operation.
    kFpArith,     // add.s fd,fs,ft and the other COP1 format words
    // A single row stands for the whole group; the low six bits choose the operation, and several
    // operand layouts hide behind this one form.
    kCop1x,       // lwxc1 / madd.s ...
};

// Facts about an instruction, as bit flags.
enum Flag : uint32_t {
    // Reported by step_flags() as bit 8. The instruction at pc + 4 belongs to the branch, so the
    // two cannot be separated without changing behaviour.
    kDelay = 1u << 0,        // has a branch delay slot
    // Set on the likely forms as well, so a test for this bit catches BEQ and BEQL alike; kLikely
    // tells them apart.
    kCondBranch = 1u << 1,   // conditional branch (BEQ..., REGIMM, BC1)
    kJumpAbs = 1u << 2,      // J, JAL
    // The target comes from a register, so it cannot be computed from the word and pc as it can
    // for J and JAL.
    kJumpReg = 1u << 3,      // JR, JALR
    kLikely = 1u << 4,       // branch-likely: not taken nullifies the delay slot
    // JAL and the REGIMM forms write register 31, while JALR writes rd. In MIPS, BLTZAL and BGEZAL
    // write the link even when the branch is not taken.
    kLink = 1u << 5,         // writes a return address
    // CACHE and PREF have an address operand but carry neither this bit nor kStore, and their
    // width is 0.
    kLoad = 1u << 6,         // reads guest memory
    kStore = 1u << 7,        // writes guest memory
    // SWL, SWR, SDL and SDR carry it, but their load counterparts do not: a partial load only
    // needs the aligned word and the old register value, which the merge functions below combine.
    kRuntime = 1u << 8,      // needs runtime state (CP0, TLB, LL bit, partial stores...)
    // Raw moves (MFC1, MTC1 and their doubleword forms) and the LWC1/SDC1 group do not carry it,
    // since they copy bits without doing arithmetic.
    kFpLater = 1u << 9,      // floating-point work not executed by translated code yet
    // Carried by MADD, MADDU and MUL, and by the entry for words that match no row, so one test
    // covers both cases.
    kRefused = 1u << 10,     // not implemented on this guest: unsupported instruction
    // Branches and jumps do not set this bit; they are marked by kDelay. Code that looks for the
    // end of a block has to test both.
    kEndsBlock = 1u << 11,   // control does not simply fall through (SYSCALL, BREAK, ERET)
    // Separates ADD, which traps on signed overflow, from ADDU, which wraps. Loads and stores do
    // not set it, so an address fault has to be expected from kLoad and kStore instead.
    kMayFault = 1u << 12,    // may raise a guest exception (overflow, trap, syscall, break)
    // LWU is not marked although it fills a 64-bit register, because the access itself is one
    // word.
    k64Bit = 1u << 13,       // doubleword operation
};

// X(name, mnemonic, mask, match, form, cost, width, flags)
// The first entry whose (word & mask) == match describes the word.
#define QEL_MIPS_OPS(X)                                                                              \
    /* SPECIAL */                                                                                    \
    X(SLL, "sll", 0xFC00003Fu, 0x00000000u, kRdRtSa, 1, 0, 0)                                        \
    X(MOVF, "movf", 0xFC01003Fu, 0x00000001u, kMovCf, 1, 0, 0)                                       \
    X(MOVT, "movt", 0xFC01003Fu, 0x00010001u, kMovCf, 1, 0, 0)                                       \
    X(SRL, "srl", 0xFC00003Fu, 0x00000002u, kRdRtSa, 1, 0, 0)                                        \
    X(SRA, "sra", 0xFC00003Fu, 0x00000003u, kRdRtSa, 1, 0, 0)                                        \
    X(SLLV, "sllv", 0xFC00003Fu, 0x00000004u, kRdRtRs, 1, 0, 0)                                      \
    X(SRLV, "srlv", 0xFC00003Fu, 0x00000006u, kRdRtRs, 1, 0, 0)                                      \
    X(SRAV, "srav", 0xFC00003Fu, 0x00000007u, kRdRtRs, 1, 0, 0)                                      \
    X(JR, "jr", 0xFC00003Fu, 0x00000008u, kRs, 1, 0, kDelay | kJumpReg)                              \
    X(JALR, "jalr", 0xFC00003Fu, 0x00000009u, kRdRs, 1, 0, kDelay | kJumpReg | kLink)                \
    X(MOVZ, "movz", 0xFC00003Fu, 0x0000000Au, kRdRsRt, 1, 0, 0)                                      \
    X(MOVN, "movn", 0xFC00003Fu, 0x0000000Bu, kRdRsRt, 1, 0, 0)                                      \
    X(SYSCALL, "syscall", 0xFC00003Fu, 0x0000000Cu, kCode, 1, 0, kEndsBlock | kMayFault)             \
    X(BREAK, "break", 0xFC00003Fu, 0x0000000Du, kCode, 1, 0, kEndsBlock | kMayFault)                 \
    X(SYNC, "sync", 0xFC00003Fu, 0x0000000Fu, kNone, 1, 0, 0)                                        \
    X(MFHI, "mfhi", 0xFC00003Fu, 0x00000010u, kRd, 1, 0, 0)                                          \
    X(MTHI, "mthi", 0xFC00003Fu, 0x00000011u, kRs, 1, 0, 0)                                          \
    X(MFLO, "mflo", 0xFC00003Fu, 0x00000012u, kRd, 1, 0, 0)                                          \
    X(MTLO, "mtlo", 0xFC00003Fu, 0x00000013u, kRs, 1, 0, 0)                                          \
    X(DSLLV, "dsllv", 0xFC00003Fu, 0x00000014u, kRdRtRs, 1, 0, k64Bit)                               \
    X(DSRLV, "dsrlv", 0xFC00003Fu, 0x00000016u, kRdRtRs, 1, 0, k64Bit)                               \
    X(DSRAV, "dsrav", 0xFC00003Fu, 0x00000017u, kRdRtRs, 1, 0, k64Bit)                               \
    X(MULT, "mult", 0xFC00003Fu, 0x00000018u, kRsRt, 4, 0, 0)                                        \
    X(MULTU, "multu", 0xFC00003Fu, 0x00000019u, kRsRt, 4, 0, 0)                                      \
    X(DIV, "div", 0xFC00003Fu, 0x0000001Au, kRsRt, 36, 0, 0)                                         \
    X(DIVU, "divu", 0xFC00003Fu, 0x0000001Bu, kRsRt, 36, 0, 0)                                       \
    X(DMULT, "dmult", 0xFC00003Fu, 0x0000001Cu, kRsRt, 8, 0, k64Bit)                                 \
    X(DMULTU, "dmultu", 0xFC00003Fu, 0x0000001Du, kRsRt, 8, 0, k64Bit)                               \
    X(DDIV, "ddiv", 0xFC00003Fu, 0x0000001Eu, kRsRt, 68, 0, k64Bit)                                  \
    X(DDIVU, "ddivu", 0xFC00003Fu, 0x0000001Fu, kRsRt, 68, 0, k64Bit)                                \
    X(ADD, "add", 0xFC00003Fu, 0x00000020u, kRdRsRt, 1, 0, kMayFault)                                \
    X(ADDU, "addu", 0xFC00003Fu, 0x00000021u, kRdRsRt, 1, 0, 0)                                      \
    X(SUB, "sub", 0xFC00003Fu, 0x00000022u, kRdRsRt, 1, 0, kMayFault)                                \
    X(SUBU, "subu", 0xFC00003Fu, 0x00000023u, kRdRsRt, 1, 0, 0)                                      \
    X(AND, "and", 0xFC00003Fu, 0x00000024u, kRdRsRt, 1, 0, 0)                                        \
    X(OR, "or", 0xFC00003Fu, 0x00000025u, kRdRsRt, 1, 0, 0)                                          \
    X(XOR, "xor", 0xFC00003Fu, 0x00000026u, kRdRsRt, 1, 0, 0)                                        \
    X(NOR, "nor", 0xFC00003Fu, 0x00000027u, kRdRsRt, 1, 0, 0)                                        \
    X(SLT, "slt", 0xFC00003Fu, 0x0000002Au, kRdRsRt, 1, 0, 0)                                        \
    X(SLTU, "sltu", 0xFC00003Fu, 0x0000002Bu, kRdRsRt, 1, 0, 0)                                      \
    X(DADD, "dadd", 0xFC00003Fu, 0x0000002Cu, kRdRsRt, 1, 0, kMayFault | k64Bit)                     \
    X(DADDU, "daddu", 0xFC00003Fu, 0x0000002Du, kRdRsRt, 1, 0, k64Bit)                               \
    X(DSUB, "dsub", 0xFC00003Fu, 0x0000002Eu, kRdRsRt, 1, 0, kMayFault | k64Bit)                     \
    X(DSUBU, "dsubu", 0xFC00003Fu, 0x0000002Fu, kRdRsRt, 1, 0, k64Bit)                               \
    X(TGE, "tge", 0xFC00003Fu, 0x00000030u, kRsRt, 1, 0, kMayFault)                                  \
    X(TGEU, "tgeu", 0xFC00003Fu, 0x00000031u, kRsRt, 1, 0, kMayFault)                                \
    X(TLT, "tlt", 0xFC00003Fu, 0x00000032u, kRsRt, 1, 0, kMayFault)                                  \
    X(TLTU, "tltu", 0xFC00003Fu, 0x00000033u, kRsRt, 1, 0, kMayFault)                                \
    X(TEQ, "teq", 0xFC00003Fu, 0x00000034u, kRsRt, 1, 0, kMayFault)                                  \
    X(TNE, "tne", 0xFC00003Fu, 0x00000036u, kRsRt, 1, 0, kMayFault)                                  \
    X(DSLL, "dsll", 0xFC00003Fu, 0x00000038u, kRdRtSa, 1, 0, k64Bit)                                 \
    X(DSRL, "dsrl", 0xFC00003Fu, 0x0000003Au, kRdRtSa, 1, 0, k64Bit)                                 \
    X(DSRA, "dsra", 0xFC00003Fu, 0x0000003Bu, kRdRtSa, 1, 0, k64Bit)                                 \
    X(DSLL32, "dsll32", 0xFC00003Fu, 0x0000003Cu, kRdRtSa, 1, 0, k64Bit)                             \
    X(DSRL32, "dsrl32", 0xFC00003Fu, 0x0000003Eu, kRdRtSa, 1, 0, k64Bit)                             \
    X(DSRA32, "dsra32", 0xFC00003Fu, 0x0000003Fu, kRdRtSa, 1, 0, k64Bit)                             \
    /* REGIMM */                                                                                     \
    X(BLTZ, "bltz", 0xFC1F0000u, 0x04000000u, kRsBranch, 1, 0, kDelay | kCondBranch)                 \
    X(BGEZ, "bgez", 0xFC1F0000u, 0x04010000u, kRsBranch, 1, 0, kDelay | kCondBranch)                 \
    X(BLTZL, "bltzl", 0xFC1F0000u, 0x04020000u, kRsBranch, 1, 0, kDelay | kCondBranch | kLikely)     \
    X(BGEZL, "bgezl", 0xFC1F0000u, 0x04030000u, kRsBranch, 1, 0, kDelay | kCondBranch | kLikely)     \
    X(TGEI, "tgei", 0xFC1F0000u, 0x04080000u, kRsSimm, 1, 0, kMayFault)                              \
    X(TGEIU, "tgeiu", 0xFC1F0000u, 0x04090000u, kRsSimm, 1, 0, kMayFault)                            \
    X(TLTI, "tlti", 0xFC1F0000u, 0x040A0000u, kRsSimm, 1, 0, kMayFault)                              \
    X(TLTIU, "tltiu", 0xFC1F0000u, 0x040B0000u, kRsSimm, 1, 0, kMayFault)                            \
    X(TEQI, "teqi", 0xFC1F0000u, 0x040C0000u, kRsSimm, 1, 0, kMayFault)                              \
    X(TNEI, "tnei", 0xFC1F0000u, 0x040E0000u, kRsSimm, 1, 0, kMayFault)                              \
    X(BLTZAL, "bltzal", 0xFC1F0000u, 0x04100000u, kRsBranch, 1, 0, kDelay | kCondBranch | kLink)     \
    X(BGEZAL, "bgezal", 0xFC1F0000u, 0x04110000u, kRsBranch, 1, 0, kDelay | kCondBranch | kLink)     \
    X(BLTZALL, "bltzall", 0xFC1F0000u, 0x04120000u, kRsBranch, 1, 0,                                 \
      kDelay | kCondBranch | kLink | kLikely)                                                        \
    X(BGEZALL, "bgezall", 0xFC1F0000u, 0x04130000u, kRsBranch, 1, 0,                                 \
      kDelay | kCondBranch | kLink | kLikely)                                                        \
    /* Primary opcodes */                                                                            \
    X(J, "j", 0xFC000000u, 0x08000000u, kJump, 1, 0, kDelay | kJumpAbs)                              \
    X(JAL, "jal", 0xFC000000u, 0x0C000000u, kJump, 1, 0, kDelay | kJumpAbs | kLink)                  \
    X(BEQ, "beq", 0xFC000000u, 0x10000000u, kRsRtBranch, 1, 0, kDelay | kCondBranch)                 \
    X(BNE, "bne", 0xFC000000u, 0x14000000u, kRsRtBranch, 1, 0, kDelay | kCondBranch)                 \
    X(BLEZ, "blez", 0xFC1F0000u, 0x18000000u, kRsBranch, 1, 0, kDelay | kCondBranch)                 \
    X(BGTZ, "bgtz", 0xFC1F0000u, 0x1C000000u, kRsBranch, 1, 0, kDelay | kCondBranch)                 \
    X(ADDI, "addi", 0xFC000000u, 0x20000000u, kRtRsSimm, 1, 0, kMayFault)                            \
    X(ADDIU, "addiu", 0xFC000000u, 0x24000000u, kRtRsSimm, 1, 0, 0)                                  \
    X(SLTI, "slti", 0xFC000000u, 0x28000000u, kRtRsSimm, 1, 0, 0)                                    \
    X(SLTIU, "sltiu", 0xFC000000u, 0x2C000000u, kRtRsSimm, 1, 0, 0)                                  \
    X(ANDI, "andi", 0xFC000000u, 0x30000000u, kRtRsUimm, 1, 0, 0)                                    \
    X(ORI, "ori", 0xFC000000u, 0x34000000u, kRtRsUimm, 1, 0, 0)                                      \
    X(XORI, "xori", 0xFC000000u, 0x38000000u, kRtRsUimm, 1, 0, 0)                                    \
    X(LUI, "lui", 0xFC000000u, 0x3C000000u, kRtUimm, 1, 0, 0)                                        \
    /* COP0 */                                                                                       \
    X(MFC0, "mfc0", 0xFFE007F8u, 0x40000000u, kCp0Move, 1, 0, kRuntime)                              \
    X(DMFC0, "dmfc0", 0xFFE007F8u, 0x40200000u, kCp0Move, 1, 0, kRuntime | k64Bit)                   \
    X(MTC0, "mtc0", 0xFFE007F8u, 0x40800000u, kCp0Move, 1, 0, kRuntime)                              \
    X(DMTC0, "dmtc0", 0xFFE007F8u, 0x40A00000u, kCp0Move, 1, 0, kRuntime | k64Bit)                   \
    X(TLBR, "tlbr", 0xFFFFFFFFu, 0x42000001u, kNone, 1, 0, kRuntime)                                 \
    X(TLBWI, "tlbwi", 0xFFFFFFFFu, 0x42000002u, kNone, 1, 0, kRuntime)                               \
    X(TLBWR, "tlbwr", 0xFFFFFFFFu, 0x42000006u, kNone, 1, 0, kRuntime)                               \
    X(TLBP, "tlbp", 0xFFFFFFFFu, 0x42000008u, kNone, 1, 0, kRuntime)                                 \
    X(ERET, "eret", 0xFFFFFFFFu, 0x42000018u, kNone, 1, 0, kRuntime | kEndsBlock)                    \
    /* COP1 */                                                                                       \
    X(MFC1, "mfc1", 0xFFE007FFu, 0x44000000u, kCp1Move, 1, 0, 0)                                     \
    X(DMFC1, "dmfc1", 0xFFE007FFu, 0x44200000u, kCp1Move, 1, 0, k64Bit)                              \
    X(CFC1, "cfc1", 0xFFE007FFu, 0x44400000u, kCp1Move, 1, 0, kFpLater)                              \
    X(MTC1, "mtc1", 0xFFE007FFu, 0x44800000u, kCp1Move, 1, 0, 0)                                     \
    X(DMTC1, "dmtc1", 0xFFE007FFu, 0x44A00000u, kCp1Move, 1, 0, k64Bit)                              \
    X(CTC1, "ctc1", 0xFFE007FFu, 0x44C00000u, kCp1Move, 1, 0, kFpLater)                              \
    X(BC1F, "bc1f", 0xFFE30000u, 0x45000000u, kBc1, 1, 0, kDelay | kCondBranch | kFpLater)           \
    X(BC1T, "bc1t", 0xFFE30000u, 0x45010000u, kBc1, 1, 0, kDelay | kCondBranch | kFpLater)           \
    X(BC1FL, "bc1fl", 0xFFE30000u, 0x45020000u, kBc1, 1, 0, kDelay | kCondBranch | kLikely | kFpLater) \
    X(BC1TL, "bc1tl", 0xFFE30000u, 0x45030000u, kBc1, 1, 0, kDelay | kCondBranch | kLikely | kFpLater) \
    X(FPU_S, "fpu.s", 0xFFE00000u, 0x46000000u, kFpArith, 1, 0, kFpLater)                            \
    X(FPU_D, "fpu.d", 0xFFE00000u, 0x46200000u, kFpArith, 1, 0, kFpLater)                            \
    X(FPU_W, "fpu.w", 0xFFE00000u, 0x46800000u, kFpArith, 1, 0, kFpLater)                            \
    X(FPU_L, "fpu.l", 0xFFE00000u, 0x46A00000u, kFpArith, 1, 0, kFpLater)                            \
    X(COP1X, "cop1x", 0xFC000000u, 0x4C000000u, kCop1x, 1, 0, kFpLater)                              \
    /* Likely branches and 64-bit immediates */                                                      \
    X(BEQL, "beql", 0xFC000000u, 0x50000000u, kRsRtBranch, 1, 0, kDelay | kCondBranch | kLikely)     \
    X(BNEL, "bnel", 0xFC000000u, 0x54000000u, kRsRtBranch, 1, 0, kDelay | kCondBranch | kLikely)     \
    X(BLEZL, "blezl", 0xFC1F0000u, 0x58000000u, kRsBranch, 1, 0, kDelay | kCondBranch | kLikely)     \
    X(BGTZL, "bgtzl", 0xFC1F0000u, 0x5C000000u, kRsBranch, 1, 0, kDelay | kCondBranch | kLikely)     \
    X(DADDI, "daddi", 0xFC000000u, 0x60000000u, kRtRsSimm, 1, 0, kMayFault | k64Bit)                 \
    X(DADDIU, "daddiu", 0xFC000000u, 0x64000000u, kRtRsSimm, 1, 0, k64Bit)                           \
    X(LDL, "ldl", 0xFC000000u, 0x68000000u, kMem, 1, 8, kLoad | k64Bit)                              \
    X(LDR, "ldr", 0xFC000000u, 0x6C000000u, kMem, 1, 8, kLoad | k64Bit)                              \
    /* SPECIAL2 multiply-accumulate: costed, but not executed on this guest */                       \
    X(MADD, "madd", 0xFC00001Fu, 0x70000000u, kRsRt, 4, 0, kRefused)                                 \
    X(MADDU, "maddu", 0xFC00001Fu, 0x70000001u, kRsRt, 4, 0, kRefused)                               \
    X(MUL, "mul", 0xFC00001Fu, 0x70000002u, kRdRsRt, 4, 0, kRefused)                                 \
    /* Loads and stores */                                                                           \
    X(LB, "lb", 0xFC000000u, 0x80000000u, kMem, 1, 1, kLoad)                                         \
    X(LH, "lh", 0xFC000000u, 0x84000000u, kMem, 1, 2, kLoad)                                         \
    X(LWL, "lwl", 0xFC000000u, 0x88000000u, kMem, 1, 4, kLoad)                                       \
    X(LW, "lw", 0xFC000000u, 0x8C000000u, kMem, 1, 4, kLoad)                                         \
    X(LBU, "lbu", 0xFC000000u, 0x90000000u, kMem, 1, 1, kLoad)                                       \
    X(LHU, "lhu", 0xFC000000u, 0x94000000u, kMem, 1, 2, kLoad)                                       \
    X(LWR, "lwr", 0xFC000000u, 0x98000000u, kMem, 1, 4, kLoad)                                       \
    X(LWU, "lwu", 0xFC000000u, 0x9C000000u, kMem, 1, 4, kLoad)                                       \
    X(SB, "sb", 0xFC000000u, 0xA0000000u, kMem, 1, 1, kStore)                                        \
    X(SH, "sh", 0xFC000000u, 0xA4000000u, kMem, 1, 2, kStore)                                        \
    X(SWL, "swl", 0xFC000000u, 0xA8000000u, kMem, 1, 4, kStore | kRuntime)                           \
    X(SW, "sw", 0xFC000000u, 0xAC000000u, kMem, 1, 4, kStore)                                        \
    X(SDL, "sdl", 0xFC000000u, 0xB0000000u, kMem, 1, 8, kStore | kRuntime | k64Bit)                  \
    X(SDR, "sdr", 0xFC000000u, 0xB4000000u, kMem, 1, 8, kStore | kRuntime | k64Bit)                  \
    X(SWR, "swr", 0xFC000000u, 0xB8000000u, kMem, 1, 4, kStore | kRuntime)                           \
    X(CACHE, "cache", 0xFC000000u, 0xBC000000u, kCacheOp, 1, 0, 0)                                   \
    X(LL, "ll", 0xFC000000u, 0xC0000000u, kMem, 1, 4, kLoad | kRuntime)                              \
    X(LWC1, "lwc1", 0xFC000000u, 0xC4000000u, kFpMem, 1, 4, kLoad)                                   \
    X(PREF, "pref", 0xFC000000u, 0xCC000000u, kCacheOp, 1, 0, 0)                                     \
    X(LLD, "lld", 0xFC000000u, 0xD0000000u, kMem, 1, 8, kLoad | kRuntime | k64Bit)                   \
    X(LDC1, "ldc1", 0xFC000000u, 0xD4000000u, kFpMem, 1, 8, kLoad | k64Bit)                          \
    X(LD, "ld", 0xFC000000u, 0xDC000000u, kMem, 1, 8, kLoad | k64Bit)                                \
    X(SC, "sc", 0xFC000000u, 0xE0000000u, kMem, 1, 4, kStore | kRuntime)                             \
    X(SWC1, "swc1", 0xFC000000u, 0xE4000000u, kFpMem, 1, 4, kStore)                                  \
    X(SCD, "scd", 0xFC000000u, 0xF0000000u, kMem, 1, 8, kStore | kRuntime | k64Bit)                  \
    X(SDC1, "sdc1", 0xFC000000u, 0xF4000000u, kFpMem, 1, 8, kStore | k64Bit)                         \
    X(SD, "sd", 0xFC000000u, 0xFC000000u, kMem, 1, 8, kStore | k64Bit)

// Numbers follow the row order: SLL is the first row, so it is 1 and sits at table index 0.
// Inserting or moving a row renumbers the ones after it, so the values are not stable across edits
// and should not be stored.
enum class Op : uint16_t {
    kInvalid,
#define QEL_MIPS_ENUM(name, mn, mask, match, form, cost, width, flags) name,
    QEL_MIPS_OPS(QEL_MIPS_ENUM)
#undef QEL_MIPS_ENUM
        kCount
};

// Filled by position from the row macro in the source file, so the order of the fields here must
// stay in step with that initializer.
struct OpInfo {
    // Repeats the row's own number, so a caller holding a decoded entry can switch on the
    // instruction without searching the table.
    Op op;
    const char* mnemonic;
    // Bits that take part in matching. Operand bits stay clear, and a set bit over an operand
    // field forces that field to a fixed value, as in BLEZ, where rt must be 0.
    uint32_t mask;
    // Must not have bits outside mask: the masked word could never equal it and the row would be
    // dead.
    uint32_t match;
    Form form;
    // Has to stay within 8 bits, because step_flags() places the delay-slot bit directly above it.
    uint8_t cost;    // cycle cost of the step flags
    // For LWL, LDR and the like this is the size of the full word or doubleword, not the number of
    // bytes that a given address really moves.
    uint8_t width;   // memory access width in bytes, 0 when none
    uint32_t flags;  // Flag bits
};

// The table in declaration order (kInvalid is not in it).
const OpInfo* op_table();
// Valid Op numbers run from 1 to this value, and op n is found at op_table()[n - 1].
unsigned op_table_size();
// Facts of an op; kInvalid gives the entry for words no instruction matches.
const OpInfo& info(Op op);
// The instruction a word encodes; unknown words give the kInvalid entry.
const OpInfo& decode(uint32_t word);

// Step flags of a word: cost in bits 0-7, bit 8 when it has a delay slot.
uint32_t step_flags(uint32_t word);

// Field extraction.
constexpr unsigned rs(uint32_t w) { return (w >> 21) & 31; }
// In 0x27BDFFE8 (addiu sp,sp,-24) both rs and rt give 29. For immediate instructions rt is the
// destination, for register forms a source.
constexpr unsigned rt(uint32_t w) { return (w >> 16) & 31; }
constexpr unsigned rd(uint32_t w) { return (w >> 11) & 31; }
// Returns the stored 0 to 31 without the extra 32 that the DSLL32 group implies.
constexpr unsigned sa(uint32_t w) { return (w >> 6) & 31; }
constexpr unsigned funct(uint32_t w) { return w & 63; }
// Zero-extended: 0xFFE8 gives 65512, where simm16() gives -24.
constexpr uint32_t imm16(uint32_t w) { return w & 0xFFFF; }
// The cast to int16_t takes bit 15 as the sign, and the return type widens it: 0xFFE8 becomes -24.
constexpr int32_t simm16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
// The floating-point fields reuse the integer positions in a different order: the destination fd
// sits where sa is, not where rd is.
constexpr unsigned fs(uint32_t w) { return rd(w); }
constexpr unsigned ft(uint32_t w) { return rt(w); }
constexpr unsigned fd(uint32_t w) { return sa(w); }
// Target of a PC-relative branch at pc.
constexpr uint32_t branch_target(uint32_t pc, uint32_t w) {
    // The offset counts instructions from the delay slot. With pc 0x1000 and offset field 0xFFFF
    // the sum is 0x1004 - 4 = 0x1000, a branch to itself. The product stays within about 128 KB
    // either way, and adding it as unsigned lets a backward branch wrap correctly.
    return pc + 4 + static_cast<uint32_t>(simm16(w) * 4);
}
// Target of J/JAL at pc: the region of the delay slot plus the index.
constexpr uint32_t jump_target(uint32_t pc, uint32_t w) {
    // The region comes from pc + 4, which matters at a boundary: a jump at 0x8FFFFFFC lands in the
    // region starting at 0x90000000. The 26-bit index shifted by two fills the lower 28 bits, so
    // the two parts never overlap.
    return ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
}

// ABI register names, "zero" .. "ra".
const char* gpr_name(unsigned r);
// One line of disassembly, e.g. "addiu sp,sp,-24"; pc resolves branch targets.
std::string disassemble(uint32_t word, uint32_t pc);

// ---- Value rules shared by the executors (little-endian guest) -------------

constexpr uint64_t sx32(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }
// Bits above 15 of the input are ignored: 0x18000 gives 0xFFFFFFFFFFFF8000.
constexpr uint64_t sx16(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v))); }
// The same for a byte: 0x80 gives 0xFFFFFFFFFFFFFF80, and 0x7F stays 0x7F.
constexpr uint64_t sx8(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(v))); }

// LWL at byte offset k of the aligned word `mem`: the register's bytes 3-k..3
// receive the memory bytes 0..k; the merged word is sign-extended.
constexpr uint64_t lwl_merge(uint64_t reg, uint32_t mem, unsigned k) {
    // k must be 0 to 3; a larger value would wrap the unsigned subtraction. The shift is then 24,
    // 16, 8 or 0.
    unsigned shift = 8 * (3 - k);
    // Keeps the register bytes below the loaded ones. With reg 0x11223344, mem 0xAABBCCDD and k =
    // 1 the shift is 16, keep is 0x3344 and the result is 0xCCDD3344 before sign extension. At k =
    // 3 the whole word is replaced.
    uint32_t keep = shift ? static_cast<uint32_t>(reg) & ((1u << shift) - 1) : 0;
    return sx32((mem << shift) | keep);
}
// LWR at byte offset k: the register's bytes 0..3-k receive memory bytes k..3.
constexpr uint64_t lwr_merge(uint64_t reg, uint32_t mem, unsigned k) {
    // k must be 0 to 3, and k = 0 loads the whole word. For an unaligned word at offset 1, LWR
    // with k = 1 fills register bytes 0 to 2, and LWL with k = 0 on the next word fills byte 3, so
    // the pair can run in either order.
    unsigned shift = 8 * k;
    // Marks the bytes that memory supplies. With reg 0x11223344, mem 0xAABBCCDD and k = 2 the mask
    // is 0xFFFF and the result 0x1122AABB. Bit 31 of the merged word is extended upward even when
    // it came from the register, so the old upper half is dropped.
    uint32_t mask = 0xFFFFFFFFu >> shift;
    return sx32((static_cast<uint32_t>(reg) & ~mask) | (mem >> shift));
}
// Doubleword form of lwl_merge, with k from 0 to 7. The result already fills the register, so
// there is no sign extension.
constexpr uint64_t ldl_merge(uint64_t reg, uint64_t mem, unsigned k) {
    unsigned shift = 8 * (7 - k);
    // At k = 3 the shift is 32: the low half of the register stays and the low half of memory
    // moves above it. At k = 7 nothing is kept.
    uint64_t keep = shift ? reg & ((uint64_t{1} << shift) - 1) : 0;
    return (mem << shift) | keep;
}
// Doubleword form of lwr_merge, with k from 0 to 7. The shift is at most 56, which keeps it below
// the 64-bit width where a C++ shift would be undefined. At k = 7 only the lowest register byte
// changes, taking the top byte of memory.
constexpr uint64_t ldr_merge(uint64_t reg, uint64_t mem, unsigned k) {
    unsigned shift = 8 * k;
    uint64_t mask = ~uint64_t{0} >> shift;
    return (reg & ~mask) | (mem >> shift);
}

// Result pair of the multiply and divide helpers. They return it as {hi, lo}, so a division lists
// the remainder first; both members have the same type, and swapped values would compile without
// complaint.
struct HiLo {
    // Remainder of a division, or the upper half of a product.
    uint64_t hi;
    // Quotient of a division, or the lower half of a product.
    uint64_t lo;
};
// DIV: quotient to LO, remainder to HI, sign-extended 32-bit values. The most
// negative dividend over -1 gives LO = the dividend, HI = 0; a zero divisor
// gives LO = 1 for a negative dividend, else -1, and HI = the dividend.
constexpr HiLo div32(uint64_t rs, uint64_t rt) {
    // The parameters are register contents here, not instruction words, and they hide the field
    // extractors of the same name. Only the low 32 bits count.
    int32_t a = static_cast<int32_t>(rs), b = static_cast<int32_t>(rt);
    // Has to come before the division, since dividing by zero is undefined in C++. A dividend of 5
    // gives LO all ones, and -5 gives LO = 1.
    if (b == 0) return {sx32(static_cast<uint32_t>(a)), a < 0 ? uint64_t{1} : ~uint64_t{0}};
    // The true quotient 2^31 does not fit in int32_t, which makes both / and % undefined here;
    // some hosts trap on it.
    if (a == INT32_MIN && b == -1) return {0, sx32(static_cast<uint32_t>(a))};
    // C++ division truncates toward zero, as MIPS does: -7 by 2 gives LO = -3 and HI = -1, so the
    // remainder takes the sign of the dividend.
    return {sx32(static_cast<uint32_t>(a % b)), sx32(static_cast<uint32_t>(a / b))};
}
// Divides as unsigned but still stores sign-extended words, the register form of 32-bit results:
// 0xFFFFFFFE by 1 gives LO = 0xFFFFFFFFFFFFFFFE. A zero divisor gives LO all ones whatever the
// dividend, and there is no overflow case to guard.
constexpr HiLo divu32(uint64_t rs, uint64_t rt) {
    uint32_t a = static_cast<uint32_t>(rs), b = static_cast<uint32_t>(rt);
    if (b == 0) return {sx32(a), ~uint64_t{0}};
    return {sx32(a % b), sx32(a / b)};
}
// Same rules as div32 on full registers, so the dividend is handed back as it came, without
// extension.
constexpr HiLo ddiv64(uint64_t rs, uint64_t rt) {
    int64_t a = static_cast<int64_t>(rs), b = static_cast<int64_t>(rt);
    if (b == 0) return {rs, a < 0 ? uint64_t{1} : ~uint64_t{0}};
    // 2^63 does not fit in int64_t. LO gets the dividend itself and HI gets 0, matching the 32-bit
    // rule.
    if (a == INT64_MIN && b == -1) return {0, rs};
    return {static_cast<uint64_t>(a % b), static_cast<uint64_t>(a / b)};
}
// Zero is the one divisor that needs a guard; it gives LO all ones and HI equal to the dividend.
constexpr HiLo ddivu64(uint64_t rs, uint64_t rt) {
    if (rt == 0) return {rs, ~uint64_t{0}};
    return {rs % rt, rs / rt};
}
constexpr HiLo mult32(uint64_t rs, uint64_t rt) {
    // Both factors are widened first, so the product, at most 2^62, cannot overflow.
    int64_t p = int64_t{static_cast<int32_t>(rs)} * int64_t{static_cast<int32_t>(rt)};
    // The halves are extended separately. 0x10000 times 0x8000 is 0x80000000, which gives HI = 0
    // and LO = 0xFFFFFFFF80000000. To rebuild the 64-bit product, mask LO to 32 bits before
    // combining it with HI.
    return {sx32(static_cast<uint64_t>(p) >> 32), sx32(static_cast<uint64_t>(p))};
}
// Differs from mult32 in how the factors are widened. For 0xFFFFFFFF squared the product is
// 0xFFFFFFFE00000001, so HI is 0xFFFFFFFFFFFFFFFE and LO is 1; mult32 reads the same inputs as -1
// times -1 and gives HI = 0.
constexpr HiLo multu32(uint64_t rs, uint64_t rt) {
    uint64_t p = uint64_t{static_cast<uint32_t>(rs)} * uint64_t{static_cast<uint32_t>(rt)};
    return {sx32(p >> 32), sx32(p)};
}
// __int128 is a GCC and Clang extension; __extension__ keeps pedantic builds from warning about
// it.
__extension__ typedef __int128 int128_t;
__extension__ typedef unsigned __int128 uint128_t;
constexpr HiLo dmult64(uint64_t rs, uint64_t rt) {
    // Casting the first factor makes the multiplication run in 128 bits; the second is then
    // converted with its sign. Without that cast the upper half would be lost.
    int128_t p = static_cast<int128_t>(static_cast<int64_t>(rs)) * static_cast<int64_t>(rt);
    // The shift is done on the unsigned type, so it moves plain bits. For -1 times 2, HI is all
    // ones and LO is 0xFFFFFFFFFFFFFFFE.
    return {static_cast<uint64_t>(static_cast<uint128_t>(p) >> 64), static_cast<uint64_t>(p)};
}
constexpr HiLo dmultu64(uint64_t rs, uint64_t rt) {
    // With no signed cast both factors are zero-extended: 0xFFFFFFFFFFFFFFFF times 2 gives HI = 1
    // and LO = 0xFFFFFFFFFFFFFFFE.
    uint128_t p = static_cast<uint128_t>(rs) * rt;
    return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
}

}  // namespace qel::mips
