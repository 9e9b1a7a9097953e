// The accepted spans: their sites, the shape check of their words and the
// native statements of the single-precision words inside them.
#include "tools/translate/native_spans.h"

#include <algorithm>
#include <cstdio>

#include "runtime/cpu/isa/mips_isa.h"

namespace qel::translate {
namespace {

using namespace qel::mips;

// Builds a CP1 single-format word. The fields are not masked, so registers must be 0 to 31. For
// s_op(2, 0, 12, 12), ft gives 0x000C0000, fs gives 0x6000 and the function 2, which makes
// 0x460C6002.
constexpr uint32_t s_op(unsigned function, unsigned fd, unsigned fs, unsigned ft) {
    return 0x46000000u | ft << 16 | fs << 11 | fd << 6 | function;
}
constexpr uint32_t kPrefixFirst = s_op(2, 0, 12, 12);   // mul.s $f0,$f12,$f12
constexpr uint32_t kPrefixLast = s_op(2, 0, 0, 1);      // mul.s $f0,$f0,$f1
constexpr uint32_t kRowFirst = s_op(2, 4, 4, 12);       // mul.s $f4,$f4,$f12
constexpr uint32_t kTailFirst = s_op(2, 7, 2, 7);       // mul.s $f7,$f2,$f7

bool single_format(uint32_t w) { return (w & 0xFFE00000u) == 0x46000000u; }

// ADD, SUB, MUL, DIV (two operands) and SQRT, ABS, MOV, NEG (one, ft = 0).
bool single_arith(uint32_t w) {
    if (!single_format(w)) return false;
    unsigned f = funct(w);
    // Functions 0 to 3 use ft as an operand; 4 to 7 do not, and a nonzero ft there is refused.
    return f <= 3 || (f <= 7 && ft(w) == 0);
}

// The words whose stepped execution sets Cause: all of the above but MOV.
bool sets_cause(uint32_t w) { return single_arith(w) && funct(w) != 6; }

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

std::string get(unsigned n) { return "qel_span_s(ctx, " + std::to_string(n) + ")"; }
std::string word_of(unsigned n) { return "*qel_fpr_word(ctx, " + std::to_string(n) + ")"; }

}  // namespace

// The lengths are repeated in span_words_registration (translator.cpp), which indexes each span's
// words by them, so both must change together.
const std::vector<SpanSite>& span_sites() {
    static const std::vector<SpanSite> sites = {
        {true, 0, 0x80116A7Cu, 33, "arithmetic_prefix"},
        {false, 0, 0x800C69C4u, 7, "matrix_span_0"},
        {false, 1, 0x800C6A00u, 7, "matrix_span_1"},
        {false, 2, 0x800C6A3Cu, 7, "matrix_span_2"},
        {false, 3, 0x800C6A78u, 6, "matrix_span_3"},
    };
    return sites;
}

// A list of what is accepted: an operation not named here makes span_refusal reject the span. ADD,
// SUB and ADDI are absent because they can raise an overflow.
bool plain_span_word(uint32_t w) {
    switch (decode(w).op) {
        case Op::SLL: case Op::SRL: case Op::SRA: case Op::SLLV: case Op::SRLV: case Op::SRAV:
        case Op::MOVZ: case Op::MOVN: case Op::ADDU: case Op::SUBU: case Op::AND: case Op::OR:
        case Op::XOR: case Op::NOR: case Op::SLT: case Op::SLTU: case Op::ADDIU: case Op::SLTI:
        case Op::SLTIU: case Op::ANDI: case Op::ORI: case Op::XORI: case Op::LUI: case Op::MFC1:
        case Op::MTC1:
            return true;
        default:
            return false;
    }
}

bool span_load(uint32_t w) {
    const Op op = decode(w).op;
    return op == Op::LW || op == Op::LWC1;
}

bool native_span_word(uint32_t w) { return plain_span_word(w) || single_arith(w) || span_load(w); }

std::string native_load_statement(uint32_t w, const std::string& otherwise) {
    const unsigned t = rt(w);
    // Stays empty for LW into r0; the window test is still emitted.
    std::string dst;
    if (decode(w).op == Op::LWC1) dst = word_of(t) + " = (uint32_t)qel_ram_read(ram, a, 4);";
    else if (t) dst = "R[" + std::to_string(t) + "] = qel_sx32(qel_ram_read(ram, a, 4));";
    // The test comes before the write, so the destination is untouched when `otherwise` runs. That
    // code must jump away, or the load would follow it.
    return "{ const uint32_t a = (uint32_t)(R[" + std::to_string(rs(w)) + "] + (uint64_t)(int64_t)" +
           std::to_string(simm16(w)) + "); if (QEL_UNLIKELY(!QEL_IN_WINDOW(a, 4) || !qel_slow_window_ok(ctx))) { " +
           otherwise + " } " + dst + " }";
}

std::string span_refusal(const SpanSite& site, const std::vector<uint32_t>& words) {
    // This must come first: translate passes no words when the span runs past its function, and
    // the checks below index them.
    if (words.size() != site.length) return "the span does not lie inside one function";
    const uint32_t first = site.prefix ? kPrefixFirst : site.index == 3 ? kTailFirst : kRowFirst;
    if (words[0] != first) return "its first word " + hex(words[0]) + " is not " + hex(first);
    const unsigned last = site.length - 1;
    // The first and last words have their own tests, so a 7-word row checks words 1 to 5 here.
    for (unsigned k = 1; k < last; ++k)
        if (!native_span_word(words[k]))
            return "the word " + hex(words[k]) + " at " + hex(site.start + 4 * k) + " is not computed natively";
    if (site.prefix ? words[last] != kPrefixLast : !sets_cause(words[last]))
        return "its last word " + hex(words[last]) + " does not end the span";
    return "";
}

// ABS, MOV and NEG work on the raw bits, so they do no host arithmetic: ABS turns 0xBF800000 into
// 0x3F800000. The word must be one single_arith accepts, since any other function would fall to
// the default.
std::string native_fp_statement(uint32_t w) {
    const unsigned d = fd(w), s = fs(w);
    switch (funct(w)) {
        case 5: return word_of(d) + " = " + word_of(s) + " & 0x7FFFFFFFu;";
        case 6: return word_of(d) + " = " + word_of(s) + ";";
        case 7: return word_of(d) + " = " + word_of(s) + " ^ 0x80000000u;";
        default: return "qel_span_set_s(ctx, " + std::to_string(d) + ", " + fp_expression(w) + ");";
    }
}

std::string fp_expression(uint32_t w) {
    static const char* const kNames[5] = {"add", "sub", "mul", "div", "sqrt"};
    // Functions above 4 are clamped to the square root, so callers must pass only 0 to 4.
    // kPrefixLast yields qel_span_mul_s(qel_span_s(ctx, 0), qel_span_s(ctx, 1)).
    const unsigned f = std::min(funct(w), 4u);
    if (f == 4) return std::string("qel_span_sqrt_s(") + get(fs(w)) + ")";
    return std::string("qel_span_") + kNames[f] + "_s(" + get(fs(w)) + ", " + get(ft(w)) + ")";
}

// Adds to the caller's lists across calls, each register once: emit_span declares one saved copy
// per entry, and a repeat would declare the same name twice.
void span_word_writes(uint32_t w, std::vector<unsigned>& gprs, std::vector<unsigned>& fprs) {
    auto add = [](std::vector<unsigned>& v, unsigned r) {
        if (std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
    };
    if (single_format(w)) {
        add(fprs, fd(w));
        return;
    }
    const OpInfo& in = decode(w);
    if (in.op == Op::MTC1 || in.op == Op::LWC1) {
        // MTC1 names its FPR in the fs field, LWC1 in the ft field.
        add(fprs, in.op == Op::MTC1 ? fs(w) : ft(w));
        return;
    }
    if (in.op == Op::MFC1) {
        if (rt(w)) add(gprs, rt(w));
        return;
    }
    // Major opcode 0 holds the register forms, which write rd; the immediate forms and LW write
    // rt. r0 is left out as it never changes, so a NOP adds nothing.
    const unsigned r = (w >> 26) == 0 ? rd(w) : rt(w);
    if (r) add(gprs, r);
}

}  // namespace qel::translate
