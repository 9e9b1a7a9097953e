// Guest interpreter, floating-point unit: CP1 moves, loads and stores, the
// S/D/W/L format operations with Cause and Flags from the host's IEEE flags,
// the conversions to integers with the R5000's invalid-result rules, and the
// COP1X indexed accesses and multiply-adds.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "runtime/cpu/fpu/fpu.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/isa/mips_isa.h"
#include "runtime/cpu/runtime.h"

namespace qel::interp {
namespace {

using fpu::opaque;

// While a plain interpreted run tracks them: whether the host's mapped IEEE
// flags are known to be clear, because the last FP instruction's protocol
// ended with them clear and only integer host code ran since. The next
// instruction then need not read and clear them again.
// process-wide: the guest FPU's deferred flags, for the thread that runs the guest
bool fp_tracking = false;
bool fp_clear = false;

// The last arithmetic word run with its flags left standing and its operands
// (word 0: the last word to set Cause was a compare, which sets it itself).
// process-wide: the guest FPU's deferred flags, for the thread that runs the guest
uint32_t deferred_word = 0;
uint64_t deferred_a = 0, deferred_b = 0;

inline void begin(recomp_context* ctx) {
    fp_settle();
    if (fp_tracking && fp_clear) {
        ctx->fcr31 &= ~fpu::kCauseMask;
        return;
    }
    qel_fp_begin(ctx);
}

inline void end(recomp_context* ctx, uint32_t pc, unsigned extra) {
    fpu::finish(ctx, pc, extra);
    fp_clear = true;
}

// The end of an operation done with SSE instructions alone: with the flags
// known clear at its start, the x87 unit's flags are still clear.
inline void end_sse(recomp_context* ctx, uint32_t pc) {
    if (fp_tracking && fp_clear)
        fpu::finish_sse(ctx, pc);
    else
        fpu::finish(ctx, pc, 0);
    fp_clear = true;
}

inline uint32_t* single_view(recomp_context* ctx, unsigned n) {
    if (n & 1) return ctx->fpr_odd_single + 4 * (n >> 1);
    return reinterpret_cast<uint32_t*>(&ctx->fpr[n]);
}

inline uint64_t* double_view(recomp_context* ctx, unsigned n, uint32_t pc) {
    if ((n & 1) && !ctx->fr) qel_fail(ctx, "invalid odd double FPR in FR=0", pc, n);
    return &ctx->fpr[n];
}

// A register of one format: float through the single view, double through the
// 64-bit register (even only with FR = 0).
template <class T>
struct Reg;
template <>
struct Reg<float> {
    uint32_t* p;
    Reg(recomp_context* ctx, unsigned n, uint32_t) : p(single_view(ctx, n)) {}
    float get() const {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    void put(float f) const { std::memcpy(p, &f, 4); }
    uint32_t bits() const { return *p; }
    void put_bits(uint32_t v) const { *p = v; }
    static constexpr uint32_t kSign = 0x80000000u;
};
template <>
struct Reg<double> {
    uint64_t* p;
    Reg(recomp_context* ctx, unsigned n, uint32_t pc) : p(double_view(ctx, n, pc)) {}
    double get() const {
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    void put(double d) const { std::memcpy(p, &d, 8); }
    uint64_t bits() const { return *p; }
    void put_bits(uint64_t v) const { *p = v; }
    static constexpr uint64_t kSign = 0x8000000000000000ull;
};

enum class Rounding { kTrunc, kCurrent, kNearest, kCeil, kFloor };

struct IntResult {
    uint64_t bits;
    unsigned flags;
};

// Conversion to a 32-bit (W) or 64-bit (L) integer. NaN, infinite and
// out-of-range values give the invalid result with V; I marks a value that
// rounding changed. TRUNC tests the operand itself, the others the rounded value.
IntResult to_integer(double x, Rounding mode, bool wide) {
    const uint64_t invalid = wide ? 0x8000000000000000ull : 0x80000000ull;
    const double lo = wide ? -0x1p63 : -0x1p31, hi = wide ? 0x1p63 : 0x1p31;
    if (std::isnan(x) || std::isinf(x)) return {invalid, fpu::kV};
    double r;
    switch (mode) {
        case Rounding::kTrunc:
            if (!(x >= lo && x < hi)) return {invalid, fpu::kV};
            r = std::trunc(x);
            break;
        case Rounding::kCurrent: r = std::nearbyint(x); break;
        case Rounding::kNearest: r = __builtin_roundeven(x); break;
        case Rounding::kCeil: r = std::ceil(x); break;
        default: r = std::floor(x); break;
    }
    unsigned flags = r != x ? fpu::kI : 0;
    if (!(r >= lo && r < hi)) return {invalid, flags | fpu::kV};
    const int64_t v = static_cast<int64_t>(r);
    return {wide ? static_cast<uint64_t>(v) : static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(v))),
            flags};
}

// The per-instruction protocol around one host operation: Cause and the host
// flags cleared first, the destination written only when no enabled
// exception was raised.
// With SseOnly, op is inline SSE arithmetic or an SSE conversion (no library
// call that might use the x87 unit).
template <bool SseOnly = true, class T, class Op>
void arith(recomp_context* ctx, uint32_t pc, const Reg<T>& d, Op op) {
    begin(ctx);
    T r = opaque(op());
    if constexpr (SseOnly)
        end_sse(ctx, pc);
    else
        end(ctx, pc, 0);
    d.put(r);
}

template <class T>
void conversion_to_integer(recomp_context* ctx, uint32_t pc, uint32_t word, T x, Rounding mode, bool wide) {
    const unsigned fd = mips::fd(word);
    uint64_t* d64 = wide ? double_view(ctx, fd, pc) : nullptr;
    begin(ctx);
    const IntResult res = to_integer(static_cast<double>(opaque(x)), mode, wide);
    end(ctx, pc, res.flags);
    if (wide) *d64 = res.bits;
    else *single_view(ctx, fd) = static_cast<uint32_t>(res.bits);
}

// ADD, SUB, MUL and DIV (functions 0 to 3).
template <class T, unsigned F>
[[gnu::always_inline]] inline void binary(recomp_context* ctx, uint32_t pc, uint32_t word) {
    const Reg<T> s(ctx, mips::fs(word), pc), t(ctx, mips::ft(word), pc), d(ctx, mips::fd(word), pc);
    const T x = opaque(s.get()), y = opaque(t.get());
    arith(ctx, pc, d, [&] {
        if constexpr (F == 0) return opaque(x) + opaque(y);
        else if constexpr (F == 1) return opaque(x) - opaque(y);
        else if constexpr (F == 2) return opaque(x) * opaque(y);
        else return opaque(x) / opaque(y);
    });
}

// C.cond (functions 48 to 63).
template <class T>
[[gnu::always_inline]] inline void compare(recomp_context* ctx, uint32_t pc, uint32_t word) {
    const unsigned function = mips::funct(word);
    const Reg<T> s(ctx, mips::fs(word), pc), t(ctx, mips::ft(word), pc);
    const unsigned cc = (word >> 8) & 7;
    if constexpr (sizeof(T) == 4) qel_fp_compare_s(ctx, s.get(), t.get(), function & 15, cc, pc);
    else qel_fp_compare_d(ctx, s.get(), t.get(), function & 15, cc, pc);
    // An invalid compare raised the host's invalid flag.
    if (ctx->fcr31 & (fpu::kV << 12)) fp_clear = false;
}

template <class T>
void format_op(recomp_context* ctx, uint32_t pc, uint32_t word) {
    const unsigned function = mips::funct(word);
    switch (function) {
        case 0: binary<T, 0>(ctx, pc, word); return;
        case 1: binary<T, 1>(ctx, pc, word); return;
        case 2: binary<T, 2>(ctx, pc, word); return;
        case 3: binary<T, 3>(ctx, pc, word); return;
        default: break;
    }
    if (function >= 48) {
        compare<T>(ctx, pc, word);
        return;
    }
    const unsigned fs = mips::fs(word), ft = mips::ft(word), fd = mips::fd(word);
    constexpr bool kSingle = sizeof(T) == 4;
    const Reg<T> s(ctx, fs, pc);
    switch (function) {
        case 4: {   // SQRT
            const Reg<T> d(ctx, fd, pc);
            const T x = s.get();
            arith<false>(ctx, pc, d, [&] { return kSingle ? T(__builtin_sqrtf(opaque(float(x)))) : T(__builtin_sqrt(opaque(double(x)))); });
            return;
        }
        case 5: case 7: {   // ABS, NEG: sign bit only, yet through the protocol
            const Reg<T> d(ctx, fd, pc);
            begin(ctx);
            const auto bits = function == 5 ? (s.bits() & ~Reg<T>::kSign) : (s.bits() ^ Reg<T>::kSign);
            end(ctx, pc, 0);
            d.put_bits(bits);
            return;
        }
        case 6: {   // MOV
            const Reg<T> d(ctx, fd, pc);
            d.put_bits(s.bits());
            return;
        }
        case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: {
            static constexpr Rounding kModes[4] = {Rounding::kNearest, Rounding::kTrunc, Rounding::kCeil,
                                                   Rounding::kFloor};
            conversion_to_integer(ctx, pc, word, s.get(), kModes[function & 3], function < 12);
            return;
        }
        case 17: case 18: case 19: {   // MOVF/MOVT, MOVZ, MOVN
            const Reg<T> d(ctx, fd, pc);
            bool move;
            if (function == 17) move = ctx->fp_cc[ft >> 2] == (ft & 1);
            else if (function == 18) move = ctx->gpr[ft] == 0;
            else move = ctx->gpr[ft] != 0;
            if (move) d.put_bits(s.bits());
            return;
        }
        case 21: {   // RECIP
            const Reg<T> d(ctx, fd, pc);
            const T x = s.get();
            arith(ctx, pc, d, [&] { return T(1) / opaque(x); });
            return;
        }
        case 22: {   // RSQRT: two roundings, the flags of both
            const Reg<T> d(ctx, fd, pc);
            const T x = s.get();
            arith<false>(ctx, pc, d, [&] {
                const T root = kSingle ? T(__builtin_sqrtf(opaque(float(x)))) : T(__builtin_sqrt(opaque(double(x))));
                return T(1) / opaque(root);
            });
            return;
        }
        case 32:   // CVT.S from D
            if (kSingle) break;
            {
                const Reg<float> d(ctx, fd, pc);
                const T x = s.get();
                arith(ctx, pc, d, [&] { return static_cast<float>(opaque(x)); });
            }
            return;
        case 33:   // CVT.D from S
            if (!kSingle) break;
            {
                const Reg<double> d(ctx, fd, pc);
                const T x = s.get();
                arith(ctx, pc, d, [&] { return static_cast<double>(opaque(x)); });
            }
            return;
        case 36: conversion_to_integer(ctx, pc, word, s.get(), Rounding::kCurrent, false); return;
        case 37: conversion_to_integer(ctx, pc, word, s.get(), Rounding::kCurrent, true); return;
        default:
            break;
    }
    qel_unsupported_instruction(ctx, pc, word);
}

template <class T, unsigned F>
bool binary_entry(GuestCpu&, uint8_t*, recomp_context* ctx, uint32_t pc, uint32_t word) {
    binary<T, F>(ctx, pc, word);
    return true;
}

template <class T>
bool compare_entry(GuestCpu&, uint8_t*, recomp_context* ctx, uint32_t pc, uint32_t word) {
    fp_settle();
    compare<T>(ctx, pc, word);
    return true;
}

// The register of a threaded word: quiet_float_now holds, so FR is set and
// every register number is a valid double.
template <class T>
[[gnu::always_inline]] inline T* quiet_reg(recomp_context* ctx, unsigned n) {
    if constexpr (sizeof(T) == 4) return reinterpret_cast<T*>(single_view(ctx, n));
    else return reinterpret_cast<T*>(&ctx->fpr[n]);
}

template <class T, unsigned F>
const ThreadedOp* binary_thread(const ThreadedOp* op, const ThreadedRun& run);

// What binary_thread leaves out of its own path: a run that does not track
// the host flags, and the first word of a stretch to defer them.
template <class T, unsigned F>
[[gnu::noinline]] const ThreadedOp* binary_thread_start(const ThreadedOp* op, const ThreadedRun& run) {
    recomp_context* ctx = run.ctx;
    if (!fp_tracking) {
        binary<T, F>(ctx, run.pc(op), op->word);
        ++op;
        return op->run(op, run);
    }
    // With no exception enabled nothing can raise: the flags stay in the
    // host until FCR31 is next needed (see fp_settle).
    if (!fp_clear) fpu::clear_host();
    fp_deferred_ctx = ctx;
    return binary_thread<T, F>(op, run);
}

// Its own path calls nothing, so that it saves no registers.
template <class T, unsigned F>
const ThreadedOp* binary_thread(const ThreadedOp* op, const ThreadedRun& run) {
    recomp_context* ctx = run.ctx;
    if (!quiet_float_now(ctx)) return op;
    if (!fp_tracking || !fp_deferred_ctx) [[unlikely]]
        return binary_thread_start<T, F>(op, run);
    const uint32_t word = op->word;
    // fs, ft and fd are the rd, rt and sa fields the op comes with.
    const T* s = quiet_reg<T>(ctx, op->rd);
    const T* t = quiet_reg<T>(ctx, op->rt);
    T* d = quiet_reg<T>(ctx, op->sa);
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    Bits sa, tb;
    std::memcpy(&sa, s, sizeof sa);
    std::memcpy(&tb, t, sizeof tb);
    deferred_a = sa;
    deferred_b = tb;
    deferred_word = word;
    T x, y;
    std::memcpy(&x, &sa, sizeof x);
    std::memcpy(&y, &tb, sizeof y);
    x = opaque(x);
    y = opaque(y);
    T r;
    if constexpr (F == 0) r = opaque(opaque(x) + opaque(y));
    else if constexpr (F == 1) r = opaque(opaque(x) - opaque(y));
    else if constexpr (F == 2) r = opaque(opaque(x) * opaque(y));
    else r = opaque(opaque(x) / opaque(y));
    std::memcpy(d, &r, sizeof r);
    ++op;
    return op->run(op, run);
}

template <class T>
[[gnu::noinline]] const ThreadedOp* compare_thread_full(const ThreadedOp* op, const ThreadedRun& run) {
    compare<T>(run.ctx, run.pc(op), op->word);
    // The compare set Cause itself; its invalid flag, if any, stands in the
    // host with the deferred ones.
    deferred_word = 0;
    ++op;
    return op->run(op, run);
}

// Two ordered operands raise nothing: the compare clears Cause and sets its
// condition code. A NaN takes the full compare.
template <class T>
const ThreadedOp* compare_thread(const ThreadedOp* op, const ThreadedRun& run) {
    recomp_context* ctx = run.ctx;
    if (!quiet_float_now(ctx)) return op;
    const uint32_t word = op->word;
    T x, y;
    // fs and ft are the rd and rt fields the op comes with.
    std::memcpy(&x, quiet_reg<T>(ctx, op->rd), sizeof x);
    std::memcpy(&y, quiet_reg<T>(ctx, op->rt), sizeof y);
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    constexpr Bits kMagnitude = sizeof(T) == 4 ? Bits(0x7FFFFFFFu) : Bits(0x7FFFFFFFFFFFFFFFull);
    constexpr Bits kInfinity = sizeof(T) == 4 ? Bits(0x7F800000u) : Bits(0x7FF0000000000000ull);
    Bits bx, by;
    std::memcpy(&bx, &x, sizeof bx);
    std::memcpy(&by, &y, sizeof by);
    if ((bx & kMagnitude) > kInfinity || (by & kMagnitude) > kInfinity) [[unlikely]]
        return compare_thread_full<T>(op, run);
    const unsigned cond = mips::funct(word);
    ctx->fcr31 &= ~fpu::kCauseMask;
    ctx->fp_cc[op->sa >> 2] = ((cond & 2) && x == y) || ((cond & 4) && x < y);   // bits 8-10
    deferred_word = 0;
    ++op;
    return op->run(op, run);
}

// CVT.S and CVT.D of a W or L integer, rounded in the current mode.
void integer_format_op(recomp_context* ctx, uint32_t pc, uint32_t word, bool wide) {
    const unsigned function = mips::funct(word);
    const unsigned fs = mips::fs(word), fd = mips::fd(word);
    if (function != 32 && function != 33) qel_unsupported_instruction(ctx, pc, word);
    const int64_t v = wide ? static_cast<int64_t>(*double_view(ctx, fs, pc))
                           : int64_t{static_cast<int32_t>(*single_view(ctx, fs))};
    const uint64_t x = fpu::opaque_int(static_cast<uint64_t>(v));
    if (function == 32) {
        const Reg<float> d(ctx, fd, pc);
        if (wide) arith(ctx, pc, d, [&] { return static_cast<float>(static_cast<int64_t>(x)); });
        else arith(ctx, pc, d, [&] { return static_cast<float>(static_cast<int32_t>(x)); });
    } else {
        const Reg<double> d(ctx, fd, pc);
        if (wide) arith(ctx, pc, d, [&] { return static_cast<double>(static_cast<int64_t>(x)); });
        else arith(ctx, pc, d, [&] { return static_cast<double>(static_cast<int32_t>(x)); });
    }
}

// MADD, MSUB, NMADD, NMSUB: the product rounded, then the addend; the negated
// forms invert the sign bit of the result.
template <class T>
void multiply_add(recomp_context* ctx, uint32_t pc, uint32_t word) {
    const unsigned function = mips::funct(word);
    const Reg<T> r(ctx, mips::rs(word), pc), t(ctx, mips::ft(word), pc), s(ctx, mips::fs(word), pc),
        d(ctx, mips::fd(word), pc);
    const T a = s.get(), b = t.get(), c = r.get();
    const bool subtract = (function & 8) != 0;
    const bool negate = (function & 16) != 0;
    begin(ctx);
    const T product = opaque(opaque(a) * opaque(b));
    const T sum = opaque(subtract ? product - opaque(c) : product + opaque(c));
    end(ctx, pc, 0);
    d.put(sum);
    if (negate) d.put_bits(d.bits() ^ Reg<T>::kSign);
}

}  // namespace

// process-wide: the guest FPU's deferred flags, for the thread that runs the guest
recomp_context* fp_deferred_ctx = nullptr;

void fp_settle_deferred() {
    recomp_context* ctx = fp_deferred_ctx;
    if (!ctx) return;
    fp_deferred_ctx = nullptr;
    if (deferred_word != 0) {
        fpu::republish(ctx, deferred_word, deferred_a, deferred_b, 0);
    } else {
        ctx->fcr31 |= fpu::map_host(fpu::read_mxcsr() & 0x3F) << 2;
    }
    deferred_word = 0;
    const uint32_t host = fpu::read_mxcsr();
    if (host & fpu::kMappedSse) fpu::write_mxcsr(host & ~fpu::kMappedSse);
    fp_clear = true;
}

void fp_flags_tracking(bool on) {
    // Also on the way out of a run that a guest exception or a stop ended.
    fp_settle_deferred();
    fp_tracking = on;
    fp_clear = false;
}

void exec_cop1(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    fp_settle();   // CFC1 and CTC1 see FCR31 up to date; every other word starts from it
    const unsigned major = word >> 26;
    const unsigned rt = mips::rt(word), fs = mips::fs(word);
    const uint64_t address = ctx->gpr[mips::rs(word)] + static_cast<uint64_t>(int64_t{mips::simm16(word)});
    switch (major) {
        case 0x31: {   // LWC1
            const uint32_t v = static_cast<uint32_t>(qel_load32(ctx, ram, address));
            *single_view(ctx, rt) = v;
            return;
        }
        case 0x35: {   // LDC1
            uint64_t* d = double_view(ctx, rt, pc);
            *d = qel_load64(ctx, ram, address);
            return;
        }
        case 0x39: qel_store32(ctx, ram, address, *single_view(ctx, rt)); return;   // SWC1
        case 0x3D: qel_store64(ctx, ram, address, *double_view(ctx, rt, pc)); return;   // SDC1
        default: break;
    }
    auto set_gpr = [&](uint64_t v) {
        if (rt) ctx->gpr[rt] = v;
    };
    switch (mips::rs(word)) {
        case 0: set_gpr(mips::sx32(*single_view(ctx, fs))); return;                    // MFC1
        case 1: set_gpr(*double_view(ctx, fs, pc)); return;                            // DMFC1
        case 2: set_gpr(mips::sx32(qel_fcr_read(ctx, fs))); return;                    // CFC1
        case 4: *single_view(ctx, fs) = static_cast<uint32_t>(ctx->gpr[rt]); return;   // MTC1
        case 5: *double_view(ctx, fs, pc) = ctx->gpr[rt]; return;                      // DMTC1
        case 6: qel_fcr_write(ctx, fs, static_cast<uint32_t>(ctx->gpr[rt])); return;   // CTC1
        case 16: format_op<float>(ctx, pc, word); return;
        case 17: format_op<double>(ctx, pc, word); return;
        case 20: integer_format_op(ctx, pc, word, false); return;
        case 21: integer_format_op(ctx, pc, word, true); return;
        default: qel_unsupported_instruction(ctx, pc, word);
    }
}

StepEntry format_entry(uint32_t word) {
    const unsigned major = word >> 26, fmt = mips::rs(word), function = mips::funct(word);
    if (major != 0x11 || (fmt != 16 && fmt != 17)) return nullptr;
    const bool single = fmt == 16;
    if (function >= 48) return single ? &compare_entry<float> : &compare_entry<double>;
    switch (function) {
        case 0: return single ? &binary_entry<float, 0> : &binary_entry<double, 0>;
        case 1: return single ? &binary_entry<float, 1> : &binary_entry<double, 1>;
        case 2: return single ? &binary_entry<float, 2> : &binary_entry<double, 2>;
        case 3: return single ? &binary_entry<float, 3> : &binary_entry<double, 3>;
        default: return nullptr;
    }
}

ThreadedEntry format_thread_entry(uint32_t word) {
    const unsigned major = word >> 26, fmt = mips::rs(word), function = mips::funct(word);
    if (major != 0x11 || (fmt != 16 && fmt != 17)) return nullptr;
    const bool single = fmt == 16;
    if (function >= 48) return single ? &compare_thread<float> : &compare_thread<double>;
    switch (function) {
        case 0: return single ? &binary_thread<float, 0> : &binary_thread<double, 0>;
        case 1: return single ? &binary_thread<float, 1> : &binary_thread<double, 1>;
        case 2: return single ? &binary_thread<float, 2> : &binary_thread<double, 2>;
        case 3: return single ? &binary_thread<float, 3> : &binary_thread<double, 3>;
        default: return nullptr;
    }
}

void exec_cop1x(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    fp_settle();
    const uint64_t address = ctx->gpr[mips::rs(word)] + ctx->gpr[mips::rt(word)];
    switch (mips::funct(word)) {
        case 0x00: *single_view(ctx, mips::fd(word)) = static_cast<uint32_t>(qel_load32(ctx, ram, address)); return;
        case 0x01: {
            uint64_t* d = double_view(ctx, mips::fd(word), pc);
            *d = qel_load64(ctx, ram, address);
            return;
        }
        case 0x08: qel_store32(ctx, ram, address, *single_view(ctx, mips::fs(word))); return;
        case 0x09: qel_store64(ctx, ram, address, *double_view(ctx, mips::fs(word), pc)); return;
        case 0x0F: return;   // PREFX
        case 0x20: case 0x28: case 0x30: case 0x38: multiply_add<float>(ctx, pc, word); return;
        case 0x21: case 0x29: case 0x31: case 0x39: multiply_add<double>(ctx, pc, word); return;
        default: qel_unsupported_instruction(ctx, pc, word);
    }
}

}  // namespace qel::interp

extern "C" void qel_fp_instruction(uint8_t* ram, recomp_context* ctx, uint32_t pc, uint32_t word) {
    if ((word >> 26) == 19) qel::interp::exec_cop1x(ram, ctx, pc, word);
    else qel::interp::exec_cop1(ram, ctx, pc, word);
}
