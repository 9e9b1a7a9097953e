// The MIPS instruction table: decoding, step flags and disassembly.
#include "runtime/cpu/isa/mips_isa.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using qel::mips::Op;

// One instruction word with the answers expected from decode, step_flags and disassemble. The word
// also names the generated test, so a word may stand in the table only once.
struct DecodeCase {
    uint32_t word;
    Op op;
    // Compared whole, so an extra bit fails just as a missing one does. Bit 0x100 is the delay
    // slot: BEQ has 0x101, while the trap TEQ has 0x001.
    uint32_t flags;   // step flags
    // Branch and jump targets are printed as absolute addresses, so they depend on the pc. For
    // 0x1440fffd the offset is -3 words from the delay slot: 0x80001004 - 12 = 0x80000ff8. A jump
    // takes its top four bits from the pc, so index 0x400 in 0x0c000400 gives 0x80001000.
    const char* text; // disassembly at pc 0x80001000
};

// Words as the cross assembler encodes them.
const DecodeCase kDecodeCases[] = {
    {0x00000000, Op::SLL, 0x001, "nop"},
    {0x27bdffe8, Op::ADDIU, 0x001, "addiu sp,sp,-24"},
    {0x3c088000, Op::LUI, 0x001, "lui t0,0x8000"},
    {0x35295678, Op::ORI, 0x001, "ori t1,t1,0x5678"},
    {0x00850018, Op::MULT, 0x004, "mult a0,a1"},
    {0x00850019, Op::MULTU, 0x004, "multu a0,a1"},
    {0x0085001a, Op::DIV, 0x024, "div a0,a1"},
    {0x0085001b, Op::DIVU, 0x024, "divu a0,a1"},
    {0x0149001c, Op::DMULT, 0x008, "dmult t2,t1"},
    {0x0149001d, Op::DMULTU, 0x008, "dmultu t2,t1"},
    {0x0145001e, Op::DDIV, 0x044, "ddiv t2,a1"},
    {0x0149001f, Op::DDIVU, 0x044, "ddivu t2,t1"},
    {0x70850000, Op::MADD, 0x004, "madd a0,a1"},
    {0x70850001, Op::MADDU, 0x004, "maddu a0,a1"},
    {0x70851002, Op::MUL, 0x004, "mul v0,a0,a1"},
    {0x03e00008, Op::JR, 0x101, "jr ra"},
    {0x0100f809, Op::JALR, 0x101, "jalr t0"},
    {0x01001009, Op::JALR, 0x101, "jalr v0,t0"},
    {0x0c000400, Op::JAL, 0x101, "jal 0x80001000"},
    {0x08000402, Op::J, 0x101, "j 0x80001008"},
    {0x1440fffd, Op::BNE, 0x101, "bne v0,zero,0x80000ff8"},
    {0x10000001, Op::BEQ, 0x101, "beq zero,zero,0x80001008"},
    {0x50400002, Op::BEQL, 0x101, "beql v0,zero,0x8000100c"},
    {0x18400002, Op::BLEZ, 0x101, "blez v0,0x8000100c"},
    {0x5c400002, Op::BGTZL, 0x101, "bgtzl v0,0x8000100c"},
    {0x04500002, Op::BLTZAL, 0x101, "bltzal v0,0x8000100c"},
    {0x04130002, Op::BGEZALL, 0x101, "bgezall zero,0x8000100c"},
    {0x040c0005, Op::TEQI, 0x001, "teqi zero,5"},       // REGIMM trap: bit 19 set, no delay slot
    {0x02100034, Op::TEQ, 0x001, "teq s0,s0"},
    {0x45010003, Op::BC1T, 0x101, "bc1t $fcc0,0x80001010"},
    {0x45020003, Op::BC1FL, 0x101, "bc1fl $fcc0,0x80001010"},
    {0x46022000, Op::FPU_S, 0x001, "add.s $f0,$f4,$f2"},
    {0x44890000, Op::MTC1, 0x001, "mtc1 t1,$f0"},
    {0x44425000, Op::CFC1, 0x001, "cfc1 v0,$10"},
    {0x40026000, Op::MFC0, 0x001, "mfc0 v0,$12"},
    {0x40826000, Op::MTC0, 0x001, "mtc0 v0,$12"},
    {0x42000018, Op::ERET, 0x001, "eret"},
    {0x42000008, Op::TLBP, 0x001, "tlbp"},
    {0x0000000c, Op::SYSCALL, 0x001, "syscall"},
    {0x0000000d, Op::BREAK, 0x001, "break"},
    {0x8d4b0000, Op::LW, 0x001, "lw t3,0(t2)"},
    {0x890b0017, Op::LWL, 0x001, "lwl t3,23(t0)"},
    {0x990b0014, Op::LWR, 0x001, "lwr t3,20(t0)"},
    {0x690c0017, Op::LDL, 0x001, "ldl t4,23(t0)"},
    {0xfd0a0010, Op::SD, 0x001, "sd t2,16(t0)"},
    {0xdd100010, Op::LD, 0x001, "ld s0,16(t0)"},
    {0xc1020000, Op::LL, 0x001, "ll v0,0(t0)"},
    {0xe1020000, Op::SC, 0x001, "sc v0,0(t0)"},
    {0xbd010000, Op::CACHE, 0x001, "cache 0x1,0(t0)"},
    {0xc5060018, Op::LWC1, 0x001, "lwc1 $f6,24(t0)"},
    {0x0009503c, Op::DSLL32, 0x001, "dsll32 t2,t1,0"},
    {0x0000000f, Op::SYNC, 0x001, "sync"},
    {0x00a4100b, Op::MOVN, 0x001, "movn v0,a1,a0"},
    {0x00841001, Op::MOVF, 0x001, "movf v0,a0,$fcc1"},
    {0x7c000000, Op::kInvalid, 0x001, ".word 0x7c000000"},   // SPECIAL3 is not R5000
    {0xec000000, Op::kInvalid, 0x001, ".word 0xec000000"},   // opcode 59
    {0x00000005, Op::kInvalid, 0x001, ".word 0x00000005"},   // reserved SPECIAL function
    {0x04040000, Op::kInvalid, 0x001, ".word 0x04040000"},   // reserved REGIMM code
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesFlagsAndDisassembles) {
    const DecodeCase& c = GetParam();
    // An unknown word still yields an entry, whose op is kInvalid, so op can be read without a
    // check first.
    EXPECT_EQ(qel::mips::decode(c.word).op, c.op) << std::hex << c.word;
    EXPECT_EQ(qel::mips::step_flags(c.word), c.flags) << std::hex << c.word;
    EXPECT_EQ(qel::mips::disassemble(c.word, 0x80001000u), c.text);
}

INSTANTIATE_TEST_SUITE_P(Words, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& p) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores. 0x27bdffe8 becomes "w27bdffe8": nine characters and
                             // the terminator, which fit in 16.
                             char name[16];
                             std::snprintf(name, sizeof name, "w%08x", p.param.word);
                             return std::string(name);
                         });

// Every word of a COP1 branch (rs = 8) has a delay slot, whatever its other bits.
TEST(StepFlags, EveryCop1BranchWordHasADelaySlot) {
    // The step repeats one hex digit through the low half (0x0000, 0x1111, up to 0xffff), giving
    // 16 patterns. With the 32 values of bits 16 to 20 that makes 512 words.
    for (uint32_t low = 0; low < 0x10000; low += 0x1111)
        for (uint32_t nd_tf = 0; nd_tf < 32; ++nd_tf)
            EXPECT_EQ(qel::mips::step_flags(0x45000000u | (nd_tf << 16) | low) & 0x100u, 0x100u);
}

// REGIMM words have a delay slot exactly when bits 18 and 19 are both clear.
TEST(StepFlags, RegimmDelayFollowsBits18And19) {
    for (uint32_t rt = 0; rt < 32; ++rt) {
        // Opcode 1 with the code in bits 16 to 20; the register and the offset stay zero.
        uint32_t w = 0x04000000u | (rt << 16);
        // These are bits 2 and 3 of rt. Code 0x10 (BLTZAL) has both clear and so a delay slot;
        // code 0x0c (TEQI) has them set and has none.
        bool delay = (w & 0x000C0000u) == 0;
        const qel::mips::OpInfo& in = qel::mips::decode(w);
        if (in.op == Op::kInvalid) continue;   // unknown codes have no delay slot
        EXPECT_EQ((qel::mips::step_flags(w) & 0x100u) != 0, delay) << "rt=" << rt;
    }
}

TEST(OpTable, MasksAreConsistentAndEveryRowDecodesToItself) {
    std::set<std::string> names;
    for (unsigned i = 0; i < qel::mips::op_table_size(); ++i) {
        const qel::mips::OpInfo& in = qel::mips::op_table()[i];
        // A match bit outside the mask could never equal a masked word, so such a row could not be
        // reached.
        EXPECT_EQ(in.match & ~in.mask, 0u) << in.mnemonic;
        // The match value is the row's word with its free bits zero. Only that one word is tried
        // for each row, so an overlap that needs nonzero operand bits does not show here.
        EXPECT_EQ(qel::mips::decode(in.match).op, in.op) << in.mnemonic << " is shadowed by an earlier row";
        EXPECT_TRUE(names.insert(in.mnemonic).second) << in.mnemonic;
        // Addresses are compared, so info must return the table's own row and not a copy. Two rows
        // with the same op fail too, since info can return only one of them.
        EXPECT_EQ(&qel::mips::info(in.op), &in);
        // These are the table's own flags, not the step flags. A load or store must state its
        // access width.
        if (in.flags & (qel::mips::kLoad | qel::mips::kStore)) {
            EXPECT_NE(in.width, 0) << in.mnemonic;
        }
    }
}

// A computed 64-bit register value beside the expected one; the text names the row when they
// differ.
struct MergeCase {
    const char* what;
    uint64_t got;
    uint64_t want;
};

// In the merges k is the byte position within the word, counted from the low end. lwl shifts
// memory left by 8*(3-k) bits and keeps the register bytes below: k=1 puts 0x3344 above 0x5678,
// giving 0x33445678. lwr shifts right by 8*k and keeps the bytes above. ldl and ldr do the same
// over eight bytes.
TEST(ValueRules, PartialWordMergesAndDivision) {
    using namespace qel::mips;
    // Quotients round toward zero: 0xFFFFFFF9 is -7, so dividing by 2 gives lo -3 and hi -1.
    // Dividing by zero and the minimum by -1 are undefined in C++, so the helpers need set results
    // for them: signed division by zero gives lo 1 for a negative dividend and -1 otherwise, with
    // the dividend in hi. 32-bit results are sign-extended even when unsigned, as the multu row
    // shows with 0xFFFFFFFE in hi.
    const MergeCase cases[] = {
        {"lwl k=3 loads the whole word", lwl_merge(0xAAAAAAAAAAAAAAAAull, 0x11223344u, 3), 0x11223344ull},
        {"lwl k=0 loads one byte into the top", lwl_merge(0x55667788ull, 0x11223344u, 0), 0x44667788ull},
        {"lwl k=1", lwl_merge(0x12345678ull, 0x81223344u, 1), 0x33445678ull},
        {"lwr k=0 loads the whole word, sign-extended", lwr_merge(0, 0x81223344u, 0), 0xFFFFFFFF81223344ull},
        {"lwr k=3 loads one byte into the bottom", lwr_merge(0x55667788ull, 0x11223344u, 3), 0x55667711ull},
        {"ldl k=7", ldl_merge(0, 0x1122334455667788ull, 7), 0x1122334455667788ull},
        {"ldl k=0", ldl_merge(0x0102030405060708ull, 0x1122334455667788ull, 0), 0x8802030405060708ull},
        {"ldr k=7", ldr_merge(0x0102030405060708ull, 0x1122334455667788ull, 7), 0x0102030405060711ull},
        {"div lo", div32(0xFFFFFFF9u, 2).lo, 0xFFFFFFFFFFFFFFFDull},
        {"div hi", div32(0xFFFFFFF9u, 2).hi, 0xFFFFFFFFFFFFFFFFull},
        {"div min/-1 lo", div32(0x80000000u, 0xFFFFFFFFu).lo, 0xFFFFFFFF80000000ull},
        {"div min/-1 hi", div32(0x80000000u, 0xFFFFFFFFu).hi, 0},
        {"div negative by zero lo", div32(0xFFFFFFF9u, 0).lo, 1},
        {"div positive by zero lo", div32(7, 0).lo, ~0ull},
        {"div by zero hi is the dividend", div32(0x80000007u, 0).hi, 0xFFFFFFFF80000007ull},
        {"divu by zero lo", divu32(7, 0).lo, ~0ull},
        {"divu by zero hi sign-extended", divu32(0x80000000u, 0).hi, 0xFFFFFFFF80000000ull},
        {"ddiv min/-1", ddiv64(0x8000000000000000ull, ~0ull).lo, 0x8000000000000000ull},
        {"ddivu by zero", ddivu64(5, 0).lo, ~0ull},
        {"mult hi", mult32(0xFFFFFFFFu, 0xFFFFFFFFu).hi, 0},
        {"mult lo", mult32(0xFFFFFFFFu, 2).lo, 0xFFFFFFFFFFFFFFFEull},
        {"multu hi", multu32(0xFFFFFFFFu, 0xFFFFFFFFu).hi, 0xFFFFFFFFFFFFFFFEull},
        {"dmult hi of -1*-1", dmult64(~0ull, ~0ull).hi, 0},
        {"dmultu hi", dmultu64(~0ull, 2).hi, 1},
    };
    // All 64 bits are compared, so a 32-bit result with the wrong upper half fails.
    for (const MergeCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
