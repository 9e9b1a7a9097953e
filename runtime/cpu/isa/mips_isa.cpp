// MIPS IV / R5000 instruction table, decoder and disassembler.
#include "runtime/cpu/isa/mips_isa.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace qel::mips {
namespace {

// Expands the shared instruction list into a constant array and answers lookups over it. decode()
// takes the top six bits of a word, picks the matching bucket of row numbers and returns the first
// row whose masked bits agree, or the invalid entry. step_flags() and disassemble() both start
// from decode(), while info() skips matching and indexes the array by Op number. The buckets are
// the one piece of state built at run time; they are filled on first use and only read afterwards.
constexpr OpInfo kTable[] = {
#define QEL_MIPS_ROW(name, mn, mask, match, form, cost, width, flags) \
    {Op::name, mn, mask, match, Form::form, cost, width, static_cast<uint32_t>(flags)},
    QEL_MIPS_OPS(QEL_MIPS_ROW)
#undef QEL_MIPS_ROW
};
constexpr unsigned kTableSize = sizeof(kTable) / sizeof(kTable[0]);
// Reduces to kCount == kTableSize + 1: kInvalid takes number 0 and the rows take 1 to kTableSize,
// so kCount lands one past the last row. info() relies on this numbering.
static_assert(kTableSize + 2 == static_cast<unsigned>(Op::kCount) + 1, "table and Op enum disagree");

// Cost 1 means that an unknown word still yields a step cost of one, and kRefused marks it in the
// same way as a known but unimplemented instruction.
constexpr OpInfo kInvalidInfo = {Op::kInvalid, "invalid", 0, 0, Form::kNone, 1, 0, kRefused};

// Table indices grouped by primary opcode, in table order, so decoding scans
// only the handful of rows that can match.
struct Buckets {
    // Holds row numbers rather than pointers, pushed in ascending order so that an earlier row
    // wins over a later one.
    std::array<std::vector<uint16_t>, 64> rows;
    Buckets() {
        // A row joins the buckets whose opcode agrees with its match under its own mask. The
        // present masks cover all six opcode bits, so a row lands in one bucket: BEQ (0x10000000)
        // goes to bucket 4. A mask with fewer opcode bits would spread its row over several.
        for (unsigned i = 0; i < kTableSize; ++i)
            for (unsigned op = 0; op < 64; ++op)
                if (((op << 26) & kTable[i].mask) == (kTable[i].match & 0xFC000000u)) rows[op].push_back(i);
    }
};

const Buckets& buckets() {
    // A function-local static is built on the first call, under the language's thread-safe
    // initialization, so decode() also works from another file's static initializers.
    static const Buckets b;
    return b;
}

const char* const kGprNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

const char* fp_funct_name(unsigned f) {
    static const char* const names[64] = {
        "add",    "sub",    "mul",    "div",     "sqrt",    "abs",     "mov",     "neg",
        "round.l", "trunc.l", "ceil.l", "floor.l", "round.w", "trunc.w", "ceil.w", "floor.w",
        nullptr,  "movcf",  "movz",   "movn",    nullptr,   "recip",   "rsqrt",   nullptr,
        nullptr,  nullptr,  nullptr,  nullptr,   nullptr,   nullptr,   nullptr,   nullptr,
        "cvt.s",  "cvt.d",  nullptr,  nullptr,   "cvt.w",   "cvt.l",   nullptr,   nullptr,
        nullptr,  nullptr,  nullptr,  nullptr,   nullptr,   nullptr,   nullptr,   nullptr,
        "c.f",    "c.un",   "c.eq",   "c.ueq",   "c.olt",   "c.ult",   "c.ole",   "c.ule",
        "c.sf",   "c.ngle", "c.seq",  "c.ngl",   "c.lt",    "c.nge",   "c.le",    "c.ngt"};
    // Unnamed slots hold nullptr, which the caller has to test before printing.
    return names[f & 63];
}

const char* cop1x_name(unsigned f) {
    switch (f) {
        case 0x00: return "lwxc1";
        case 0x01: return "ldxc1";
        case 0x08: return "swxc1";
        case 0x09: return "sdxc1";
        case 0x0F: return "prefx";
        case 0x20: return "madd.s";
        case 0x21: return "madd.d";
        case 0x28: return "msub.s";
        case 0x29: return "msub.d";
        case 0x30: return "nmadd.s";
        case 0x31: return "nmadd.d";
        case 0x38: return "nmsub.s";
        case 0x39: return "nmsub.d";
        default: return nullptr;
    }
}

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    // Longer output is cut to 127 characters plus the terminator; returning buf copies it into a
    // std::string.
    char buf[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

}  // namespace

const OpInfo* op_table() { return kTable; }
unsigned op_table_size() { return kTableSize; }

const OpInfo& info(Op op) {
    unsigned i = static_cast<unsigned>(op);
    // Zero is kInvalid and kCount is kTableSize + 1, so both fall back to the invalid entry. Row
    // numbers start at 1, hence the subtraction below.
    if (i == 0 || i > kTableSize) return kInvalidInfo;
    return kTable[i - 1];
}

const OpInfo& decode(uint32_t word) {
    for (uint16_t i : buckets().rows[word >> 26])
        if ((word & kTable[i].mask) == kTable[i].match) return kTable[i];
    return kInvalidInfo;
}

uint32_t step_flags(uint32_t word) {
    const OpInfo& in = decode(word);
    // The cost is an 8-bit field and cannot reach bit 8. JR gives 0x101, DDIV gives 68.
    return in.cost | ((in.flags & kDelay) ? 0x100u : 0u);
}

const char* gpr_name(unsigned r) { return kGprNames[r & 31]; }

std::string disassemble(uint32_t w, uint32_t pc) {
    const OpInfo& in = decode(w);
    if (in.op == Op::kInvalid) return fmt(".word 0x%08x", w);
    // The all-zero word decodes as SLL and would otherwise print as "sll zero,zero,0".
    if (w == 0) return "nop";
    const char* m = in.mnemonic;
    const char* s = gpr_name(rs(w));
    const char* t = gpr_name(rt(w));
    const char* d = gpr_name(rd(w));
    switch (in.form) {
        case Form::kNone: return m;
        case Form::kRdRsRt: return fmt("%s %s,%s,%s", m, d, s, t);
        case Form::kRdRtRs: return fmt("%s %s,%s,%s", m, d, t, s);
        case Form::kRdRtSa: return fmt("%s %s,%s,%u", m, d, t, sa(w));
        case Form::kRsRt: return fmt("%s %s,%s", m, s, t);
        case Form::kRd: return fmt("%s %s", m, d);
        case Form::kRs: return fmt("%s %s", m, s);
        // Register 31 is the conventional link register of JALR, so it is left out of the text.
        case Form::kRdRs: return rd(w) == 31 ? fmt("%s %s", m, s) : fmt("%s %s,%s", m, d, s);
        case Form::kRtRsSimm: return fmt("%s %s,%s,%d", m, t, s, simm16(w));
        case Form::kRtRsUimm: return fmt("%s %s,%s,0x%x", m, t, s, imm16(w));
        case Form::kRtUimm: return fmt("%s %s,0x%x", m, t, imm16(w));
        case Form::kRsRtBranch: return fmt("%s %s,%s,0x%08x", m, s, t, branch_target(pc, w));
        case Form::kRsBranch: return fmt("%s %s,0x%08x", m, s, branch_target(pc, w));
        case Form::kJump: return fmt("%s 0x%08x", m, jump_target(pc, w));
        case Form::kRsSimm: return fmt("%s %s,%d", m, s, simm16(w));
        case Form::kMem: return fmt("%s %s,%d(%s)", m, t, simm16(w), s);
        case Form::kFpMem: return fmt("%s $f%u,%d(%s)", m, ft(w), simm16(w), s);
        case Form::kCode: {
            // Bits 6 to 25 lie outside the mask of SYSCALL and BREAK and carry a free 20-bit code.
            unsigned code = (w >> 6) & 0xFFFFF;
            return code ? fmt("%s 0x%x", m, code) : std::string(m);
        }
        case Form::kCp0Move:
            // The low three bits select a register within the CP0 number and are shown when
            // nonzero.
            return (w & 7) ? fmt("%s %s,$%u,%u", m, t, rd(w), w & 7) : fmt("%s %s,$%u", m, t, rd(w));
        case Form::kCp1Move:
            // CFC1 and CTC1 address control registers, so the number is printed without the "f".
            if (in.op == Op::CFC1 || in.op == Op::CTC1) return fmt("%s %s,$%u", m, t, fs(w));
            return fmt("%s %s,$f%u", m, t, fs(w));
        case Form::kCacheOp: return fmt("%s 0x%x,%d(%s)", m, rt(w), simm16(w), s);
        case Form::kBc1: return fmt("%s $fcc%u,0x%08x", m, (w >> 18) & 7, branch_target(pc, w));
        case Form::kMovCf: return fmt("%s %s,%s,$fcc%u", m, d, s, (w >> 18) & 7);
        case Form::kFpArith: {
            static const char kFmt[] = {'s', 'd', '?', '?', 'w', 'l'};
            // The four rows with this form have rs 16, 17, 20 and 21, which give indices 0, 1, 4
            // and 5: s, d, w and l. The two '?' slots only fill the gap.
            char f = kFmt[(rs(w) - 16) % 6];
            const char* name = fp_funct_name(funct(w));
            if (!name) return fmt(".word 0x%08x", w);
            unsigned fn = funct(w);
            // Function codes from 0x30 up are compares, which write a condition flag numbered in
            // bits 8 to 10 instead of a register.
            if (fn >= 0x30) return fmt("%s.%c $fcc%u,$f%u,$f%u", name, f, (w >> 8) & 7, fs(w), ft(w));
            if (fn <= 3) return fmt("%s.%c $f%u,$f%u,$f%u", name, f, fd(w), fs(w), ft(w));
            return fmt("%s.%c $f%u,$f%u", name, f, fd(w), fs(w));
        }
        case Form::kCop1x: {
            // Operands are not printed for this group; an unnamed function code falls back to a
            // raw word.
            const char* name = cop1x_name(funct(w));
            return name ? fmt("%s", name) : fmt(".word 0x%08x", w);
        }
    }
    return m;
}

}  // namespace qel::mips
