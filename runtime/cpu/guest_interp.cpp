// Guest interpreter: executes guest instructions that no translation covers
// (code built in RAM, or words the game patched), one unit per call, through
// the same step as translated slow code so budgets, interrupts, traces and the
// game hooks behave alike. Decoding goes through the one instruction table.
#include "runtime/cpu/guest_interp.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/board/machine.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/mips_isa.h"
#include "runtime/cpu/stop.h"

namespace qel {

bool guest_interp_stop_on_untranslated = std::getenv("QEL_STOP_ON_UNTRANSLATED") != nullptr;

namespace {

struct StatsHolder {
    GuestInterpStats stats;
    ~StatsHolder() {
        if (stats.entries == 0) return;
        std::fprintf(stderr,
                     "QEL interpreter: %llu untranslated instructions in %llu units, %llu entries at %zu distinct "
                     "addresses\n",
                     static_cast<unsigned long long>(stats.instructions), static_cast<unsigned long long>(stats.units),
                     static_cast<unsigned long long>(stats.entries), static_cast<size_t>(stats.distinct));
    }
};
StatsHolder holder;

using mips::Op;

// Decoded words, memoised: loops of interpreted code decode once.
struct DecodeSlot {
    uint32_t word;
    const mips::OpInfo* info;
};
DecodeSlot decode_cache[4096];

inline const mips::OpInfo& decode(uint32_t word) {
    DecodeSlot& s = decode_cache[(word ^ (word >> 12) ^ (word >> 24)) & 4095];
    if (s.info && s.word == word) return *s.info;
    s.word = word;
    s.info = &mips::decode(word);
    return *s.info;
}

inline bool kseg01(uint32_t pc) { return pc >= 0x80000000u && pc < 0xC0000000u; }

inline bool ram_word(const Machine& m, uint32_t physical, uint32_t& word) {
    if (uint64_t{physical} + 4 > m.ram.size()) return false;
    std::memcpy(&word, m.ram.data() + physical, 4);
    return true;
}

// The word at pc; false when its physical word is outside RAM.
inline bool fetch(Machine& m, uint32_t pc, uint32_t& physical, uint32_t& word) {
    physical = kseg01(pc) ? (pc & 0x1FFFFFFCu) : m.translate(pc, 4, false);
    return ram_word(m, physical, word);
}

[[noreturn]] void missing_mapped(uint32_t pc, uint32_t physical) {
    char text[128];
    std::snprintf(text, sizeof text, "no generated code chunk contains 0x%08x (mapped to non-RAM physical 0x%08x)", pc,
                  physical);
    text[95] = '\0';
    throw Stop("missing_translation", text, pc, pc);
}

struct Branch {
    uint32_t target;
    bool taken;
    bool likely;
};

// Evaluates a branch or jump: target, taken, likely form, and the link.
// Register values are read before the link is written.
Branch evaluate(recomp_context* ctx, uint32_t pc, uint32_t word, const mips::OpInfo& in) {
    uint64_t* r = ctx->gpr;
    const uint64_t rs = r[mips::rs(word)], rt = r[mips::rt(word)];
    const int64_t srs = static_cast<int64_t>(rs);
    const uint64_t link = mips::sx32(pc + 8);
    Branch b{mips::branch_target(pc, word), false, (in.flags & mips::kLikely) != 0};
    switch (in.op) {
        case Op::J: case Op::JAL:
            b.target = mips::jump_target(pc, word);
            b.taken = true;
            if (in.op == Op::JAL) r[31] = link;
            break;
        case Op::JR: case Op::JALR:
            b.target = static_cast<uint32_t>(rs);
            b.taken = true;
            if (in.op == Op::JALR && mips::rd(word) != 0) r[mips::rd(word)] = link;
            break;
        case Op::BEQ: case Op::BEQL: b.taken = rs == rt; break;
        case Op::BNE: case Op::BNEL: b.taken = rs != rt; break;
        case Op::BLEZ: case Op::BLEZL: b.taken = srs <= 0; break;
        case Op::BGTZ: case Op::BGTZL: b.taken = srs > 0; break;
        case Op::BC1F: case Op::BC1T: case Op::BC1FL: case Op::BC1TL:
            b.taken = ctx->fp_cc[(word >> 18) & 7] == ((word >> 16) & 1);
            break;
        default: {   // REGIMM: rt bit 0 selects >= 0, bit 1 likely, bit 4 link
            const unsigned code = mips::rt(word);
            b.taken = (code & 1) ? srs >= 0 : srs < 0;
            if (code & 16) r[31] = link;
            break;
        }
    }
    return b;
}

// Adds the instructions retired inside a call, however the call ends.
struct RetiredCount {
    recomp_context* ctx;
    uint64_t start;
    ~RetiredCount() { holder.stats.instructions += ctx->instructions - start; }
};

void note_entry(Machine& m, recomp_context* ctx, uint32_t pc) {
    GuestInterpStats& s = holder.stats;
    if (pc == s.continuation) return;
    ++s.entries;
    if (!s.entry_pcs.insert(pc).second) return;
    ++s.distinct;
    if (s.distinct <= 64) {
        uint32_t physical = kseg01(pc) ? (pc & 0x1FFFFFFCu) : m.translate(pc, 4, false);
        uint32_t word = 0;
        if (!ram_word(m, physical, word)) word = 0;
        std::fprintf(stderr, "QEL interpreter: running untranslated RAM code at 0x%08x (ra=0x%08x, word 0x%08x)\n", pc,
                     static_cast<uint32_t>(ctx->gpr[31]), word);
    } else if (!s.more_notice_printed) {
        s.more_notice_printed = true;
        std::fprintf(stderr, "QEL interpreter: more than 64 distinct addresses, further ones are only counted\n");
    }
}

}  // namespace

GuestInterpStats& guest_interp_stats() { return holder.stats; }

bool guest_interp_eligible(const Machine& m, uint32_t pc) {
    if ((pc & 3) || guest_interp_stop_on_untranslated || !m.options.interpret_untranslated) return false;
    if (kseg01(pc)) return uint64_t{pc & 0x1FFFFFFCu} + 4 <= m.ram.size();
    return m.program_loaded;
}

uint64_t guest_interpret(uint8_t* ram, recomp_context* ctx, uint32_t pc) {
    Machine& m = machine_of(ctx);
    uint32_t physical = 0, word = 0;
    if (!kseg01(pc)) {
        physical = m.translate(pc, 4, false);
        if (!ram_word(m, physical, word)) missing_mapped(pc, physical);
    }
    GuestInterpStats& s = holder.stats;
    note_entry(m, ctx, pc);
    ++s.units;
    RetiredCount retired{ctx, ctx->instructions};
    s.continuation = 0;

    if (kseg01(pc)) {
        physical = pc & 0x1FFFFFFCu;
        if (!ram_word(m, physical, word)) missing_mapped(pc, physical);
    }
    const mips::OpInfo& in = decode(word);
    const uint32_t flags = in.cost | ((in.flags & mips::kDelay) ? 0x100u : 0u);
    if (!(in.flags & mips::kDelay)) {
        qel_step_predecoded(ctx, pc, word, flags);
        if (!interp::exec(ram, ctx, pc, word)) {
            ctx->pc = pc + 4;
            s.continuation = pc + 4;
        }
        return ctx->instructions - retired.start;
    }

    qel_step_predecoded(ctx, pc, word, flags);
    const Branch b = evaluate(ctx, pc, word, in);
    if (b.likely && !b.taken) {
        ctx->pc = pc + 8;
        s.continuation = pc + 8;
        return ctx->instructions - retired.start;
    }
    ctx->in_delay_slot = 1;
    ctx->branch_pc = pc;
    const uint32_t slot_pc = pc + 4;
    uint32_t slot_physical, slot_word;
    if (!fetch(m, slot_pc, slot_physical, slot_word)) slot_word = 0;
    const mips::OpInfo& slot = decode(slot_word);
    const uint32_t slot_flags = slot.cost | ((slot.flags & mips::kDelay) ? 0x100u : 0u);
    qel_step_predecoded(ctx, slot_pc, slot_word, slot_flags);
    if (slot.flags & mips::kDelay) qel_unsupported_instruction(ctx, slot_pc, slot_word);
    if (!interp::exec(ram, ctx, slot_pc, slot_word)) {
        ctx->in_delay_slot = 0;
        const uint32_t next = b.taken ? b.target : pc + 8;
        ctx->pc = next;
        s.continuation = next;
    }
    return ctx->instructions - retired.start;
}

namespace interp {
namespace {

inline void set(recomp_context* ctx, unsigned r, uint64_t v) {
    if (r) ctx->gpr[r] = v;
}

inline bool trap_condition(Op op, uint64_t a, uint64_t b) {
    const int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
    switch (op) {
        case Op::TGE: case Op::TGEI: return sa >= sb;
        case Op::TGEU: case Op::TGEIU: return a >= b;
        case Op::TLT: case Op::TLTI: return sa < sb;
        case Op::TLTU: case Op::TLTIU: return a < b;
        case Op::TEQ: case Op::TEQI: return a == b;
        default: return a != b;   // TNE, TNEI
    }
}

}  // namespace

bool exec(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    using mips::sx32;
    const mips::OpInfo& in = decode(word);
    uint64_t* r = ctx->gpr;
    const unsigned rs_n = mips::rs(word), rt_n = mips::rt(word), rd_n = mips::rd(word), sa = mips::sa(word);
    const uint64_t rs = r[rs_n], rt = r[rt_n];
    const uint32_t rs32 = static_cast<uint32_t>(rs), rt32 = static_cast<uint32_t>(rt);
    const int64_t simm = mips::simm16(word);
    const uint64_t address = rs + static_cast<uint64_t>(simm);
    if (in.flags & mips::kRefused) qel_unsupported_instruction(ctx, pc, word);
    switch (in.op) {
        // ---- SPECIAL ----
        case Op::SLL: set(ctx, rd_n, sx32(rt32 << sa)); break;
        case Op::SRL: set(ctx, rd_n, sx32(rt32 >> sa)); break;
        case Op::SRA: set(ctx, rd_n, sx32(static_cast<uint32_t>(static_cast<int32_t>(rt32) >> sa))); break;
        case Op::SLLV: set(ctx, rd_n, sx32(rt32 << (rs & 31))); break;
        case Op::SRLV: set(ctx, rd_n, sx32(rt32 >> (rs & 31))); break;
        case Op::SRAV: set(ctx, rd_n, sx32(static_cast<uint32_t>(static_cast<int32_t>(rt32) >> (rs & 31)))); break;
        case Op::MOVF: case Op::MOVT:
            if (ctx->fp_cc[rt_n >> 2] == (rt_n & 1)) set(ctx, rd_n, rs);
            break;
        case Op::MOVZ: if (rt == 0) set(ctx, rd_n, rs); break;
        case Op::MOVN: if (rt != 0) set(ctx, rd_n, rs); break;
        case Op::SYSCALL: qel_syscall(ram, ctx, pc);
        case Op::BREAK: qel_break(ram, ctx, pc);
        case Op::SYNC: qel_sync(); break;
        case Op::MFHI: set(ctx, rd_n, ctx->hi); break;
        case Op::MTHI: ctx->hi = rs; break;
        case Op::MFLO: set(ctx, rd_n, ctx->lo); break;
        case Op::MTLO: ctx->lo = rs; break;
        case Op::DSLLV: set(ctx, rd_n, rt << (rs & 63)); break;
        case Op::DSRLV: set(ctx, rd_n, rt >> (rs & 63)); break;
        case Op::DSRAV: set(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> (rs & 63))); break;
        case Op::MULT: { auto p = mips::mult32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::MULTU: { auto p = mips::multu32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DIV: { auto p = mips::div32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DIVU: { auto p = mips::divu32(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DMULT: { auto p = mips::dmult64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DMULTU: { auto p = mips::dmultu64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DDIV: { auto p = mips::ddiv64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::DDIVU: { auto p = mips::ddivu64(rs, rt); ctx->hi = p.hi; ctx->lo = p.lo; break; }
        case Op::ADD: {
            int32_t v;
            if (__builtin_add_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(rt32), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::ADDU: set(ctx, rd_n, sx32(rs32 + rt32)); break;
        case Op::SUB: {
            int32_t v;
            if (__builtin_sub_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(rt32), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::SUBU: set(ctx, rd_n, sx32(rs32 - rt32)); break;
        case Op::AND: set(ctx, rd_n, rs & rt); break;
        case Op::OR: set(ctx, rd_n, rs | rt); break;
        case Op::XOR: set(ctx, rd_n, rs ^ rt); break;
        case Op::NOR: set(ctx, rd_n, ~(rs | rt)); break;
        case Op::SLT: set(ctx, rd_n, static_cast<int64_t>(rs) < static_cast<int64_t>(rt)); break;
        case Op::SLTU: set(ctx, rd_n, rs < rt); break;
        case Op::DADD: {
            int64_t v;
            if (__builtin_add_overflow(static_cast<int64_t>(rs), static_cast<int64_t>(rt), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DADDU: set(ctx, rd_n, rs + rt); break;
        case Op::DSUB: {
            int64_t v;
            if (__builtin_sub_overflow(static_cast<int64_t>(rs), static_cast<int64_t>(rt), &v)) qel_overflow(ctx, pc);
            set(ctx, rd_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DSUBU: set(ctx, rd_n, rs - rt); break;
        case Op::TGE: case Op::TGEU: case Op::TLT: case Op::TLTU: case Op::TEQ: case Op::TNE:
            if (trap_condition(in.op, rs, rt)) qel_trap(ctx, pc);
            break;
        case Op::DSLL: set(ctx, rd_n, rt << sa); break;
        case Op::DSRL: set(ctx, rd_n, rt >> sa); break;
        case Op::DSRA: set(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> sa)); break;
        case Op::DSLL32: set(ctx, rd_n, rt << (sa + 32)); break;
        case Op::DSRL32: set(ctx, rd_n, rt >> (sa + 32)); break;
        case Op::DSRA32: set(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> (sa + 32))); break;

        // ---- REGIMM traps ----
        case Op::TGEI: case Op::TGEIU: case Op::TLTI: case Op::TLTIU: case Op::TEQI: case Op::TNEI:
            if (trap_condition(in.op, rs, static_cast<uint64_t>(simm))) qel_trap(ctx, pc);
            break;

        // ---- Immediates ----
        case Op::ADDI: {
            int32_t v;
            if (__builtin_add_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(simm), &v)) qel_overflow(ctx, pc);
            set(ctx, rt_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::ADDIU: set(ctx, rt_n, sx32(rs32 + static_cast<uint32_t>(simm))); break;
        case Op::SLTI: set(ctx, rt_n, static_cast<int64_t>(rs) < simm); break;
        case Op::SLTIU: set(ctx, rt_n, rs < static_cast<uint64_t>(simm)); break;
        case Op::ANDI: set(ctx, rt_n, rs & mips::imm16(word)); break;
        case Op::ORI: set(ctx, rt_n, rs | mips::imm16(word)); break;
        case Op::XORI: set(ctx, rt_n, rs ^ mips::imm16(word)); break;
        case Op::LUI: set(ctx, rt_n, sx32(mips::imm16(word) << 16)); break;
        case Op::DADDI: {
            int64_t v;
            if (__builtin_add_overflow(static_cast<int64_t>(rs), simm, &v)) qel_overflow(ctx, pc);
            set(ctx, rt_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DADDIU: set(ctx, rt_n, rs + static_cast<uint64_t>(simm)); break;

        // ---- Loads ----
        case Op::LB: set(ctx, rt_n, mips::sx8(qel_load8(ctx, ram, address))); break;
        case Op::LBU: set(ctx, rt_n, qel_load8(ctx, ram, address) & 0xFF); break;
        case Op::LH: set(ctx, rt_n, mips::sx16(qel_load16(ctx, ram, address))); break;
        case Op::LHU: set(ctx, rt_n, qel_load16(ctx, ram, address) & 0xFFFF); break;
        case Op::LW: set(ctx, rt_n, sx32(qel_load32(ctx, ram, address))); break;
        case Op::LWU: set(ctx, rt_n, qel_load32(ctx, ram, address) & 0xFFFFFFFFu); break;
        case Op::LD: set(ctx, rt_n, qel_load64(ctx, ram, address)); break;
        case Op::LWL: {
            const uint32_t mem = static_cast<uint32_t>(qel_load32(ctx, ram, address & ~uint64_t{3}));
            set(ctx, rt_n, mips::lwl_merge(rt, mem, address & 3));
            break;
        }
        case Op::LWR: {
            const uint32_t mem = static_cast<uint32_t>(qel_load32(ctx, ram, address & ~uint64_t{3}));
            set(ctx, rt_n, mips::lwr_merge(rt, mem, address & 3));
            break;
        }
        case Op::LDL: set(ctx, rt_n, mips::ldl_merge(rt, qel_load64(ctx, ram, address & ~uint64_t{7}), address & 7)); break;
        case Op::LDR: set(ctx, rt_n, mips::ldr_merge(rt, qel_load64(ctx, ram, address & ~uint64_t{7}), address & 7)); break;
        case Op::LL: set(ctx, rt_n, qel_ll32(ctx, ram, address)); break;
        case Op::LLD: set(ctx, rt_n, qel_ll64(ctx, ram, address)); break;

        // ---- Stores ----
        case Op::SB: qel_store8(ctx, ram, address, rt); break;
        case Op::SH: qel_store16(ctx, ram, address, rt); break;
        case Op::SW: qel_store32(ctx, ram, address, rt); break;
        case Op::SD: qel_store64(ctx, ram, address, rt); break;
        case Op::SWL: qel_swl(ctx, ram, address, rt); break;
        case Op::SWR: qel_swr(ctx, ram, address, rt); break;
        case Op::SDL: qel_sdl(ctx, ram, address, rt); break;
        case Op::SDR: qel_sdr(ctx, ram, address, rt); break;
        case Op::SC: set(ctx, rt_n, qel_sc32(ctx, ram, address, rt)); break;
        case Op::SCD: set(ctx, rt_n, qel_sc64(ctx, ram, address, rt)); break;

        // ---- Coprocessor 0 ----
        case Op::MFC0: { const uint64_t v = qel_cp0_read(ctx, rd_n, word & 7); set(ctx, rt_n, sx32(v)); break; }
        case Op::DMFC0: { const uint64_t v = qel_cp0_read(ctx, rd_n, word & 7); set(ctx, rt_n, v); break; }
        case Op::MTC0: qel_cp0_write(ctx, rd_n, word & 7, rt32); break;
        case Op::DMTC0: qel_cp0_write(ctx, rd_n, word & 7, rt); break;
        case Op::TLBR: case Op::TLBWI: case Op::TLBWR: case Op::TLBP: qel_tlb(ctx, word & 63, pc); break;
        case Op::ERET: qel_eret(ram, ctx); return true;

        // ---- Coprocessor 1 ----
        case Op::MFC1: case Op::DMFC1: case Op::CFC1: case Op::MTC1: case Op::DMTC1: case Op::CTC1:
        case Op::FPU_S: case Op::FPU_D: case Op::FPU_W: case Op::FPU_L:
        case Op::LWC1: case Op::LDC1: case Op::SWC1: case Op::SDC1:
            exec_cop1(ram, ctx, pc, word);
            break;
        case Op::COP1X: exec_cop1x(ram, ctx, pc, word); break;

        // ---- Cache and prefetch ----
        case Op::CACHE: qel_cache(ctx, rt_n, address, pc); break;
        case Op::PREF: break;

        default: qel_unsupported_instruction(ctx, pc, word);
    }
    return false;
}

}  // namespace interp
}  // namespace qel
