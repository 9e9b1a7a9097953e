// Guest interpreter, instruction semantics: one decoded word after its step
// (integer, 64-bit, loads and stores, CP0, and the hand-over of CP1 words to
// the floating-point unit), and the evaluation of branches and jumps. Inline,
// so that each caller with a fixed op gets only that op's code.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/isa/mips_isa.h"

namespace qel::interp {

using mips::Op;

struct Branch {
    uint32_t target;
    bool taken;
    bool likely;
};

// Evaluates a branch or jump: target, taken, likely form, and the link.
// Register values are read before the link is written.
[[gnu::always_inline]] inline Branch evaluate(recomp_context* ctx, uint32_t pc, uint32_t word, Op op, uint32_t flags) {
    uint64_t* r = ctx->gpr;
    const uint64_t rs = r[mips::rs(word)], rt = r[mips::rt(word)];
    const int64_t srs = static_cast<int64_t>(rs);
    const uint64_t link = mips::sx32(pc + 8);
    Branch b{mips::branch_target(pc, word), false, (flags & mips::kLikely) != 0};
    // BEQ and BNE and their likely forms (majors 4, 5, 20, 21), the commonest,
    // decided before the table's jump.
    const unsigned major = word >> 26;
    if ((major & 0x2Eu) == 4) {
        b.taken = (rs == rt) != ((major & 1) != 0);
        return b;
    }
    switch (op) {
        case Op::J: case Op::JAL:
            b.target = mips::jump_target(pc, word);
            b.taken = true;
            if (op == Op::JAL) r[31] = link;
            break;
        case Op::JR: case Op::JALR:
            b.target = static_cast<uint32_t>(rs);
            b.taken = true;
            if (op == Op::JALR && mips::rd(word) != 0) r[mips::rd(word)] = link;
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



// Loads and stores: an aligned kernel-mode kseg0/kseg1 access inside RAM is
// the access entries' own quick path, done here; anything else goes through
// the entry and ends the plain run (it may reach the board).
//
// The address test is one unsigned comparison: clearing bit 29 folds kseg1
// onto kseg0, the subtraction takes kseg0 to physical offsets and every other
// segment far above RAM, and rotating right by the width's bits brings a
// misaligned offset's low bits to the top, above any limit (RAM is 4 to
// 128 MiB, as the machine's constructor insists).
template <unsigned W>
constexpr unsigned kWidthShift = W == 1 ? 0 : W == 2 ? 1 : W == 4 ? 2 : 3;
// The limit the rotated offset is compared with, for RAM of `size` bytes.
template <unsigned W>
constexpr uint64_t quick_ram_limit(uint64_t size) {
    return (size - W) >> kWidthShift<W>;
}
// With the limit for the width found already.
template <unsigned W>
[[gnu::always_inline]] inline bool quick_ram_below(uint64_t limit, uint32_t a) {
    static_assert(W == 1u << kWidthShift<W>);
    const uint32_t offset = (a & ~0x20000000u) - 0x80000000u;
    return std::rotr(offset, kWidthShift<W>) <= limit;
}
template <unsigned W>
[[gnu::always_inline]] inline bool quick_ram_address(const GuestCpu& m, uint32_t a) {
    return quick_ram_below<W>(quick_ram_limit<W>(m.ram.size()), a);
}
template <unsigned W>
[[gnu::always_inline]] inline bool quick_ram(const GuestCpu& m, const recomp_context* ctx, uint32_t a) {
    return quick_ram_address<W>(m, a) && !user_or_supervisor(ctx);
}
inline bool quick_ram(const GuestCpu& m, const recomp_context* ctx, uint32_t a, unsigned width) {
    switch (width) {
        case 1: return quick_ram<1>(m, ctx, a);
        case 2: return quick_ram<2>(m, ctx, a);
        case 4: return quick_ram<4>(m, ctx, a);
        default: return quick_ram<8>(m, ctx, a);
    }
}

// With kQuick the caller has found the access quick already, and `ram` is
// the machine's RAM (m.ram.data()), which it has at hand.
template <unsigned W, bool kQuick = false>
[[gnu::always_inline]] inline uint64_t load(GuestCpu& m, recomp_context* ctx, uint8_t* ram, uint64_t address, bool& plain) {
    const uint32_t a = static_cast<uint32_t>(address);
    if (kQuick || quick_ram<W>(m, ctx, a)) {
        uint64_t v = 0;
        std::memcpy(&v, (kQuick ? ram : m.ram.data()) + (a & 0x1FFFFFFFu), W);
        return v;
    }
    plain = false;
    if constexpr (W == 1) return qel_load8(ctx, ram, address);
    if constexpr (W == 2) return qel_load16(ctx, ram, address);
    if constexpr (W == 4) return qel_load32(ctx, ram, address);
    return qel_load64(ctx, ram, address);
}

template <unsigned W, bool kQuick = false>
[[gnu::always_inline]] inline void store(GuestCpu& m, recomp_context* ctx, uint8_t* ram, uint64_t address, uint64_t value, bool& plain) {
    const uint32_t a = static_cast<uint32_t>(address);
    if (kQuick || (!m.trace_file && quick_ram<W>(m, ctx, a))) {
        const uint32_t p = a & 0x1FFFFFFFu;
        if (ctx->ll_bit && (p ^ ctx->ll_address) <= 0x1F) ctx->ll_bit = 0;
        std::memcpy((kQuick ? ram : m.ram.data()) + p, &value, W);
        return;
    }
    plain = false;
    if constexpr (W == 1) qel_store8(ctx, ram, address, value);
    if constexpr (W == 2) qel_store16(ctx, ram, address, value);
    if constexpr (W == 4) qel_store32(ctx, ram, address, value);
    if constexpr (W == 8) qel_store64(ctx, ram, address, value);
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


// A word's register and shift fields, taken apart once.
struct Operands {
    uint8_t rs, rt, rd, sa;
};
constexpr Operands operands(uint32_t word) {
    return {static_cast<uint8_t>(mips::rs(word)), static_cast<uint8_t>(mips::rt(word)),
            static_cast<uint8_t>(mips::rd(word)), static_cast<uint8_t>(mips::sa(word))};
}
// Whether the register the word's op writes is known not to be r0: an op of
// the SPECIAL major writes rd, every other op rt.
constexpr bool writes_no_zero(uint32_t word, const Operands& f) { return ((word >> 26) == 0 ? f.rd : f.rt) != 0; }

// A write of the op's destination; with kNoZero the destination is known
// not to be r0.
template <bool kNoZero>
[[gnu::always_inline]] inline void put(recomp_context* ctx, unsigned r, uint64_t v) {
    if (kNoZero || r) ctx->gpr[r] = v;
}

// With kQuick, a load or store is known to reach quick RAM (and no trace
// file to be open) and `ram` is the machine's RAM; with kNoZero, writes_no_zero holds for the word and its fields f.
template <bool kQuick = false, bool kNoZero = false>
[[gnu::always_inline]] inline bool run_decoded(GuestCpu& m, uint8_t* ram, recomp_context* ctx, uint32_t pc,
                                               uint32_t word, const Operands& f, mips::Op op, uint32_t flags,
                                               bool& plain) {
    using mips::sx32;
    uint64_t* r = ctx->gpr;
    const unsigned rs_n = f.rs, rt_n = f.rt, rd_n = f.rd, sa = f.sa;
    const uint64_t rs = r[rs_n], rt = r[rt_n];
    const uint32_t rs32 = static_cast<uint32_t>(rs), rt32 = static_cast<uint32_t>(rt);
    const int64_t simm = mips::simm16(word);
    const uint64_t address = rs + static_cast<uint64_t>(simm);
    if (flags & mips::kRefused) qel_unsupported_instruction(ctx, pc, word);
    switch (op) {
        // ---- SPECIAL ----
        case Op::SLL: put<kNoZero>(ctx, rd_n, sx32(rt32 << sa)); break;
        case Op::SRL: put<kNoZero>(ctx, rd_n, sx32(rt32 >> sa)); break;
        case Op::SRA: put<kNoZero>(ctx, rd_n, sx32(static_cast<uint32_t>(static_cast<int32_t>(rt32) >> sa))); break;
        case Op::SLLV: put<kNoZero>(ctx, rd_n, sx32(rt32 << (rs & 31))); break;
        case Op::SRLV: put<kNoZero>(ctx, rd_n, sx32(rt32 >> (rs & 31))); break;
        case Op::SRAV: put<kNoZero>(ctx, rd_n, sx32(static_cast<uint32_t>(static_cast<int32_t>(rt32) >> (rs & 31)))); break;
        case Op::MOVF: case Op::MOVT:
            if (ctx->fp_cc[rt_n >> 2] == (rt_n & 1)) put<kNoZero>(ctx, rd_n, rs);
            break;
        case Op::MOVZ: if (rt == 0) put<kNoZero>(ctx, rd_n, rs); break;
        case Op::MOVN: if (rt != 0) put<kNoZero>(ctx, rd_n, rs); break;
        case Op::SYSCALL: qel_syscall(ram, ctx, pc);
        case Op::BREAK: qel_break(ram, ctx, pc);
        case Op::SYNC: qel_sync(); break;
        case Op::MFHI: put<kNoZero>(ctx, rd_n, ctx->hi); break;
        case Op::MTHI: ctx->hi = rs; break;
        case Op::MFLO: put<kNoZero>(ctx, rd_n, ctx->lo); break;
        case Op::MTLO: ctx->lo = rs; break;
        case Op::DSLLV: put<kNoZero>(ctx, rd_n, rt << (rs & 63)); break;
        case Op::DSRLV: put<kNoZero>(ctx, rd_n, rt >> (rs & 63)); break;
        case Op::DSRAV: put<kNoZero>(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> (rs & 63))); break;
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
            put<kNoZero>(ctx, rd_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::ADDU: put<kNoZero>(ctx, rd_n, sx32(rs32 + rt32)); break;
        case Op::SUB: {
            int32_t v;
            if (__builtin_sub_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(rt32), &v)) qel_overflow(ctx, pc);
            put<kNoZero>(ctx, rd_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::SUBU: put<kNoZero>(ctx, rd_n, sx32(rs32 - rt32)); break;
        case Op::AND: put<kNoZero>(ctx, rd_n, rs & rt); break;
        case Op::OR: put<kNoZero>(ctx, rd_n, rs | rt); break;
        case Op::XOR: put<kNoZero>(ctx, rd_n, rs ^ rt); break;
        case Op::NOR: put<kNoZero>(ctx, rd_n, ~(rs | rt)); break;
        case Op::SLT: put<kNoZero>(ctx, rd_n, static_cast<int64_t>(rs) < static_cast<int64_t>(rt)); break;
        case Op::SLTU: put<kNoZero>(ctx, rd_n, rs < rt); break;
        case Op::DADD: {
            int64_t v;
            if (__builtin_add_overflow(static_cast<int64_t>(rs), static_cast<int64_t>(rt), &v)) qel_overflow(ctx, pc);
            put<kNoZero>(ctx, rd_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DADDU: put<kNoZero>(ctx, rd_n, rs + rt); break;
        case Op::DSUB: {
            int64_t v;
            if (__builtin_sub_overflow(static_cast<int64_t>(rs), static_cast<int64_t>(rt), &v)) qel_overflow(ctx, pc);
            put<kNoZero>(ctx, rd_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DSUBU: put<kNoZero>(ctx, rd_n, rs - rt); break;
        case Op::TGE: case Op::TGEU: case Op::TLT: case Op::TLTU: case Op::TEQ: case Op::TNE:
            if (trap_condition(op, rs, rt)) qel_trap(ctx, pc);
            break;
        case Op::DSLL: put<kNoZero>(ctx, rd_n, rt << sa); break;
        case Op::DSRL: put<kNoZero>(ctx, rd_n, rt >> sa); break;
        case Op::DSRA: put<kNoZero>(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> sa)); break;
        case Op::DSLL32: put<kNoZero>(ctx, rd_n, rt << (sa + 32)); break;
        case Op::DSRL32: put<kNoZero>(ctx, rd_n, rt >> (sa + 32)); break;
        case Op::DSRA32: put<kNoZero>(ctx, rd_n, static_cast<uint64_t>(static_cast<int64_t>(rt) >> (sa + 32))); break;

        // ---- REGIMM traps ----
        case Op::TGEI: case Op::TGEIU: case Op::TLTI: case Op::TLTIU: case Op::TEQI: case Op::TNEI:
            if (trap_condition(op, rs, static_cast<uint64_t>(simm))) qel_trap(ctx, pc);
            break;

        // ---- Immediates ----
        case Op::ADDI: {
            int32_t v;
            if (__builtin_add_overflow(static_cast<int32_t>(rs32), static_cast<int32_t>(simm), &v)) qel_overflow(ctx, pc);
            put<kNoZero>(ctx, rt_n, sx32(static_cast<uint32_t>(v)));
            break;
        }
        case Op::ADDIU: put<kNoZero>(ctx, rt_n, sx32(rs32 + static_cast<uint32_t>(simm))); break;
        case Op::SLTI: put<kNoZero>(ctx, rt_n, static_cast<int64_t>(rs) < simm); break;
        case Op::SLTIU: put<kNoZero>(ctx, rt_n, rs < static_cast<uint64_t>(simm)); break;
        case Op::ANDI: put<kNoZero>(ctx, rt_n, rs & mips::imm16(word)); break;
        case Op::ORI: put<kNoZero>(ctx, rt_n, rs | mips::imm16(word)); break;
        case Op::XORI: put<kNoZero>(ctx, rt_n, rs ^ mips::imm16(word)); break;
        case Op::LUI: put<kNoZero>(ctx, rt_n, sx32(mips::imm16(word) << 16)); break;
        case Op::DADDI: {
            int64_t v;
            if (__builtin_add_overflow(static_cast<int64_t>(rs), simm, &v)) qel_overflow(ctx, pc);
            put<kNoZero>(ctx, rt_n, static_cast<uint64_t>(v));
            break;
        }
        case Op::DADDIU: put<kNoZero>(ctx, rt_n, rs + static_cast<uint64_t>(simm)); break;

        // ---- Loads ----
        case Op::LB: put<kNoZero>(ctx, rt_n, mips::sx8(load<1, kQuick>(m, ctx, ram, address, plain))); break;
        case Op::LBU: put<kNoZero>(ctx, rt_n, load<1, kQuick>(m, ctx, ram, address, plain) & 0xFF); break;
        case Op::LH: put<kNoZero>(ctx, rt_n, mips::sx16(load<2, kQuick>(m, ctx, ram, address, plain))); break;
        case Op::LHU: put<kNoZero>(ctx, rt_n, load<2, kQuick>(m, ctx, ram, address, plain) & 0xFFFF); break;
        case Op::LW: put<kNoZero>(ctx, rt_n, sx32(load<4, kQuick>(m, ctx, ram, address, plain))); break;
        case Op::LWU: put<kNoZero>(ctx, rt_n, load<4, kQuick>(m, ctx, ram, address, plain) & 0xFFFFFFFFu); break;
        case Op::LD: put<kNoZero>(ctx, rt_n, load<8, kQuick>(m, ctx, ram, address, plain)); break;
        case Op::LWL: {
            const uint32_t mem = static_cast<uint32_t>(load<4, kQuick>(m, ctx, ram, address & ~uint64_t{3}, plain));
            put<kNoZero>(ctx, rt_n, mips::lwl_merge(rt, mem, address & 3));
            break;
        }
        case Op::LWR: {
            const uint32_t mem = static_cast<uint32_t>(load<4, kQuick>(m, ctx, ram, address & ~uint64_t{3}, plain));
            put<kNoZero>(ctx, rt_n, mips::lwr_merge(rt, mem, address & 3));
            break;
        }
        case Op::LDL:
            put<kNoZero>(ctx, rt_n, mips::ldl_merge(rt, load<8, kQuick>(m, ctx, ram, address & ~uint64_t{7}, plain), address & 7));
            break;
        case Op::LDR:
            put<kNoZero>(ctx, rt_n, mips::ldr_merge(rt, load<8, kQuick>(m, ctx, ram, address & ~uint64_t{7}, plain), address & 7));
            break;
        case Op::LL: plain = false; put<kNoZero>(ctx, rt_n, qel_ll32(ctx, ram, address)); break;
        case Op::LLD: plain = false; put<kNoZero>(ctx, rt_n, qel_ll64(ctx, ram, address)); break;

        // ---- Stores ----
        case Op::SB: store<1, kQuick>(m, ctx, ram, address, rt, plain); break;
        case Op::SH: store<2, kQuick>(m, ctx, ram, address, rt, plain); break;
        case Op::SW: store<4, kQuick>(m, ctx, ram, address, rt, plain); break;
        case Op::SD: store<8, kQuick>(m, ctx, ram, address, rt, plain); break;
        case Op::SWL: plain = false; qel_swl(ctx, ram, address, rt); break;
        case Op::SWR: plain = false; qel_swr(ctx, ram, address, rt); break;
        case Op::SDL: plain = false; qel_sdl(ctx, ram, address, rt); break;
        case Op::SDR: plain = false; qel_sdr(ctx, ram, address, rt); break;
        case Op::SC: plain = false; put<kNoZero>(ctx, rt_n, qel_sc32(ctx, ram, address, rt)); break;
        case Op::SCD: plain = false; put<kNoZero>(ctx, rt_n, qel_sc64(ctx, ram, address, rt)); break;

        // ---- Coprocessor 0 ----
        case Op::MFC0: {
            plain = false;
            const uint64_t v = qel_cp0_read(ctx, rd_n, word & 7);
            put<kNoZero>(ctx, rt_n, sx32(v));
            break;
        }
        case Op::DMFC0: {
            plain = false;
            const uint64_t v = qel_cp0_read(ctx, rd_n, word & 7);
            put<kNoZero>(ctx, rt_n, v);
            break;
        }
        case Op::MTC0: plain = false; qel_cp0_write(ctx, rd_n, word & 7, rt32); break;
        case Op::DMTC0: plain = false; qel_cp0_write(ctx, rd_n, word & 7, rt); break;
        case Op::TLBR: case Op::TLBWI: case Op::TLBWR: case Op::TLBP: plain = false; qel_tlb(ctx, word & 63, pc); break;
        case Op::ERET: plain = false; qel_eret(ram, ctx); return true;

        // ---- Coprocessor 1 ----
        case Op::LWC1: case Op::LDC1: case Op::SWC1: case Op::SDC1:
            plain = false;
            fp_flags_tracking(false);
            exec_cop1(ram, ctx, pc, word);
            break;
        case Op::MFC1: case Op::DMFC1: case Op::CFC1: case Op::MTC1: case Op::DMTC1: case Op::CTC1:
        case Op::FPU_S: case Op::FPU_D: case Op::FPU_W: case Op::FPU_L:
            if (!plain) fp_flags_tracking(false);
            exec_cop1(ram, ctx, pc, word);
            break;
        case Op::COP1X:
            plain = false;
            fp_flags_tracking(false);
            exec_cop1x(ram, ctx, pc, word);
            break;

        // ---- Cache and prefetch ----
        case Op::CACHE: plain = false; qel_cache(ctx, rt_n, address, pc); break;
        case Op::PREF: break;

        default: qel_unsupported_instruction(ctx, pc, word);
    }
    return false;
}

// With kQuick, a load or store is known to reach quick RAM (and no trace
// file to be open) and `ram` is the machine's RAM.
template <bool kQuick = false>
[[gnu::always_inline]] inline bool run_op(GuestCpu& m, uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word,
                                          mips::Op op, uint32_t flags, bool& plain) {
    return run_decoded<kQuick>(m, ram, ctx, pc, word, operands(word), op, flags, plain);
}

}  // namespace qel::interp
