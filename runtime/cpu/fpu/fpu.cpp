// Guest floating-point unit (CP1): register views in both FR modes, FCR0 and
// FCR31, the host IEEE flags as Cause and sticky Flags, the FP exception,
// the compares, and the recomputation that lets translated batches report the
// exact Cause of the instruction that matters.
#include "runtime/cpu/fpu/fpu.h"

#include <cfenv>
#include <cstring>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/pc_events.h"
#include "runtime/cpu/step_record.h"

namespace qel::fpu {

void clear_host() {
    // The mask takes the x87 exception, stack fault and summary bits plus the busy bit. In the
    // usual case they are clear, and the slower library call is avoided.
    if (read_x87_status() & 0x80FF) {
        std::feclearexcept(FE_ALL_EXCEPT);
        return;
    }
    uint32_t m = read_mxcsr();
    // The denormal flag (bit 1) is outside kMappedSse and survives; MXCSR is not written when
    // there is nothing to clear.
    if (m & kMappedSse) write_mxcsr(m & ~kMappedSse);
}

void set_rounding(uint32_t rm) {
    static const int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[rm & 3]);
}

void finish(recomp_context* ctx, uint32_t pc, unsigned extra) {
    const uint32_t sse = read_mxcsr();
    const uint16_t x87 = read_x87_status();
    // Example: overflow with inexact sets host bits 3 and 5 (0x28), which map to O and I, so f is
    // 5.
    unsigned f = map_host((sse | x87) & 0x3F) | extra;
    uint32_t v = (ctx->fcr31 & ~kCauseMask) | (f << 12);
    // Cause has to be in place before the exception is raised, since guest_exception does not come
    // back. With f = 5 it becomes 0x5000.
    ctx->fcr31 = v;
    if (f & (v >> 7) & 31) guest_exception(ctx, 15, pc, 0, false);
    // Flags are sticky: the new ones (0x14 for f = 5) join those already in v.
    ctx->fcr31 = v | (f << 2);
    if (!f) return;
    // clear_host, with the status words just read.
    if (x87 & 0x80FF)
        std::feclearexcept(FE_ALL_EXCEPT);
    else if (sse & kMappedSse)
        write_mxcsr(sse & ~kMappedSse);
}

// Does not write Cause, so the caller must have stored it first, as finish_sse does.
void raise(recomp_context* ctx, uint32_t pc) { guest_exception(ctx, 15, pc, 0, false); }

namespace {

float as_float(uint64_t bits) {
    float f;
    // A single lives in the low word; the upper half of the operand is ignored.
    uint32_t w = static_cast<uint32_t>(bits);
    std::memcpy(&f, &w, 4);
    return f;
}
double as_double(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The empty asm claims to use v, which keeps the compiler from deleting an operation whose only
// purpose is its host flags.
template <class T>
void discard(T v) {
    asm volatile("" : : "x"(v));
}

// Re-executes one instruction to regenerate its host flags; the result is
// dropped. Covers the word shapes that translated batches defer.
void recompute(uint32_t word, uint64_t a, uint64_t b, uint64_t c) {
    // Major opcode 17 is COP1 and 19 is COP1X. The format field selects single (16), double (17),
    // word (20) or long (21).
    const unsigned major = word >> 26;
    const unsigned function = word & 63;
    if (major == 17) {
        const unsigned fmt = (word >> 21) & 31;
        const bool dbl = fmt == 17;
        switch (function) {
            case 0: case 1: case 2: case 3: {
                if (dbl) {
                    double x = opaque(as_double(a)), y = opaque(as_double(b));
                    double r = function == 0 ? x + y : function == 1 ? x - y : function == 2 ? x * y : x / y;
                    discard(r);
                } else {
                    float x = opaque(as_float(a)), y = opaque(as_float(b));
                    float r = function == 0 ? x + y : function == 1 ? x - y : function == 2 ? x * y : x / y;
                    discard(r);
                }
                return;
            }
            case 13: {
                // Widening a single to double is exact, so the inexact flag can come only from the
                // truncation: 2.5 gives I, while 3e9 does not fit 32 bits and gives V.
                __m128d x = dbl ? _mm_set_sd(opaque(as_double(a))) : _mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(opaque(as_float(a))));
                int r = _mm_cvttsd_si32(opaque(x));
                asm volatile("" : : "r"(r));
                return;
            }
            case 21:
                if (dbl) discard(1.0 / opaque(as_double(a)));
                else discard(1.0f / opaque(as_float(a)));
                return;
            case 32:   // CVT.S
                // Integer sources can be inexact too: 16777217 needs 25 significant bits and a
                // float has 24.
                if (fmt == 21) discard(static_cast<float>(static_cast<int64_t>(opaque_int(a))));
                else if (fmt == 20) discard(static_cast<float>(static_cast<int32_t>(opaque_int(a))));
                else if (fmt == 17) discard(static_cast<float>(opaque(as_double(a))));
                return;
            case 33:   // CVT.D
                if (fmt == 21) discard(static_cast<double>(static_cast<int64_t>(opaque_int(a))));
                else if (fmt == 20) discard(static_cast<double>(static_cast<int32_t>(opaque_int(a))));
                else if (fmt == 16) discard(static_cast<double>(opaque(as_float(a))));
                return;
            default: return;
        }
    }
    // Accepts 32, 33, 40, 41 and the negated forms 48, 49, 56, 57. Bit 0 selects double and bit 3
    // subtraction, so 41 is a double a * b - c. Negation raises no flag and is left out.
    if (major == 19 && function >= 32 && (function & 6) == 0) {
        const bool sub = (function & 8) != 0;
        if (function & 1) {
            // The product is rounded on its own before the sum, not fused, so the flags of both
            // steps accumulate.
            double p = opaque(opaque(as_double(a)) * opaque(as_double(b)));
            discard(sub ? p - opaque(as_double(c)) : p + opaque(as_double(c)));
        } else {
            float p = opaque(opaque(as_float(a)) * opaque(as_float(b)));
            discard(sub ? p - opaque(as_float(c)) : p + opaque(as_float(c)));
        }
    }
}

void raise_host_invalid() { write_mxcsr(read_mxcsr() | 1); }

}  // namespace

void republish(recomp_context* ctx, uint32_t word, uint64_t a, uint64_t b, uint64_t c) {
    const uint32_t saved = read_mxcsr();
    const bool had = (saved & kMappedSse) != 0;
    // Flags from earlier instructions would otherwise be taken for this one's Cause.
    if (had) write_mxcsr(saved & ~kMappedSse);
    recompute(word, a, b, c);
    const unsigned f = sample();
    ctx->fcr31 = (ctx->fcr31 & ~kCauseMask) | (f << 12) | ((f | map_host(saved & 0x3F)) << 2);
    if (had) write_mxcsr(saved);
}

namespace {

// The cond bits mean unordered (1), equal (2), less (4) and signal on unordered (8). Cond 12 on
// 1.0 and 2.0 is true; with a NaN it is false and raises V. The truth value goes to fp_cc[cc],
// while the return value is just the index cc.
template <class T, class Bits>
unsigned compare(recomp_context* ctx, T a, T b, unsigned cond, unsigned cc, unsigned pc, Bits quiet_bit) {
    if (cond > 15 || cc > 7) qel_fail(ctx, "invalid FP compare encoding", pc, cond);
    Bits ba, bb;
    std::memcpy(&ba, &a, sizeof a);
    std::memcpy(&bb, &b, sizeof b);
    const Bits exp_mask = sizeof(T) == 4 ? Bits(0x7F800000u) : Bits(0x7FF0000000000000ull);
    const Bits frac_mask = sizeof(T) == 4 ? Bits(0x007FFFFFu) : Bits(0x000FFFFFFFFFFFFFull);
    // NaNs are classified from their bits because the host reads the top fraction bit the other
    // way round: 0x7FC00000 is quiet to the host but signalling here.
    auto is_nan = [&](Bits x) { return (x & exp_mask) == exp_mask && (x & frac_mask) != 0; };
    // MIPS legacy NaNs: the top fraction bit set means signalling.
    auto is_snan = [&](Bits x) { return is_nan(x) && (x & quiet_bit) != 0; };
    const bool unordered = is_nan(ba) || is_nan(bb);
    const bool v = is_snan(ba) || is_snan(bb) || (cond >= 8 && unordered);
    // Also recorded in the sticky host flags, as an invalid arithmetic operation would be.
    if (v) raise_host_invalid();
    ctx->fcr31 = (ctx->fcr31 & ~kCauseMask) | (v ? kV << 12 : 0);
    if (v) {
        // Bit 11 enables V. When it traps, neither Flags nor the condition code is written.
        if (ctx->fcr31 & (1u << 11)) guest_exception(ctx, 15, pc, 0, false);
        ctx->fcr31 |= kV << 2;
    }
    bool result;
    // NaNs are settled first, so the host comparisons below see only ordered values and raise no
    // flags themselves.
    if (unordered) result = cond & 1;
    else result = ((cond & 2) && a == b) || ((cond & 4) && a < b);
    ctx->fp_cc[cc] = result;
    return cc;
}

}  // namespace
}  // namespace qel::fpu

extern "C" {

using namespace qel::fpu;

uint32_t* qel_fpr_u32(recomp_context* ctx, unsigned n) {
    if (n > 31) qel_fail(ctx, "invalid FPR", ctx->pc, n);
    // Odd singles lie four words apart, starting from f1's: n = 5 gives 8 words, the distance of
    // two 64-bit register pairs.
    if (n & 1) return ctx->fpr_odd_single + 4 * (n >> 1);
    return reinterpret_cast<uint32_t*>(&ctx->fpr[n]);
}

float* qel_fpr_s(recomp_context* ctx, unsigned n) { return reinterpret_cast<float*>(qel_fpr_u32(ctx, n)); }

uint64_t* qel_fpr_u64(recomp_context* ctx, unsigned n) {
    // With FR = 0 an odd number names no double of its own.
    if (n > 31 || ((n & 1) && !ctx->fr)) qel_fail(ctx, "invalid odd double FPR in FR=0", ctx->pc, n);
    return &ctx->fpr[n];
}

double* qel_fpr_d(recomp_context* ctx, unsigned n) { return reinterpret_cast<double*>(qel_fpr_u64(ctx, n)); }

uint32_t qel_fcr_read(recomp_context* ctx, unsigned reg) {
    if (reg == 0) return ctx->fcr0;
    if (reg != 31) qel_fail(ctx, "unsupported FCR register", ctx->pc, reg);
    // Condition codes live in fp_cc, so their stored bits are masked out and rebuilt: cc0 at bit
    // 23, cc1 to cc7 at bits 25 to 31. Bit 24 between them is kept from fcr31.
    uint32_t v = (ctx->fcr31 & 0x017FFFFFu) | (uint32_t{ctx->fp_cc[0] & 1u} << 23);
    for (unsigned i = 1; i < 8; ++i) v |= uint32_t{ctx->fp_cc[i] & 1u} << (24 + i);
    return v;
}

void qel_fcr_write(recomp_context* ctx, unsigned reg, uint32_t v) {
    if (reg == 0) return;
    if (reg != 31) qel_fail(ctx, "unsupported FCR register", ctx->pc, reg);
    ctx->fcr31 = v;
    qel_refresh_fcr31_caches(ctx);
    set_rounding(v & 3);
    // Writing a Cause bit together with its Enable traps at once, for example 0x1080 for I; E
    // traps without any Enable. The register, caches and rounding mode are already updated by
    // then.
    if ((v & kCauseE) || ((v >> 12) & (v >> 7) & 0x1F)) qel::guest_exception(ctx, 15, ctx->pc, 0, false);
}

// Opens the per-instruction protocol: without the clearing, qel_fp_end would charge older host
// flags to this instruction.
void qel_fp_begin(recomp_context* ctx) {
    ctx->fcr31 &= ~kCauseMask;
    clear_host();
}

void qel_fp_end(recomp_context* ctx, unsigned pc) { finish(ctx, pc, 0); }

// Only asks: FCR31 and the host flags stay as they are.
bool qel_fp_end_will_trap(recomp_context* ctx) { return (sample() & (ctx->fcr31 >> 7) & 31) != 0; }

unsigned qel_fp_compare_s(recomp_context* ctx, float a, float b, unsigned cond, unsigned cc, unsigned pc) {
    return compare<float, uint32_t>(ctx, a, b, cond, cc, pc, 0x00400000u);
}

unsigned qel_fp_compare_d(recomp_context* ctx, double a, double b, unsigned cond, unsigned cc, unsigned pc) {
    return compare<double, uint64_t>(ctx, a, b, cond, cc, pc, 0x0008000000000000ull);
}

void qel_fp_republish(recomp_context* ctx, uint32_t word, uint64_t a, uint64_t b, uint64_t c) {
    ++qel_fast_stat[kFastStatFpRepublish];
    republish(ctx, word, a, b, c);
}

// Expects the SSE flags of the trapping instruction still in MXCSR, with at least one of them
// enabled; otherwise qel_fp_end returns and the run fails.
void qel_fp_fast_trap(recomp_context* ctx, unsigned pc) {
    ++qel_fast_stat[kFastStatFpTraps];
    if (read_x87_status() & 0x80FF) {
        // Only stale x87 flags are dropped; the SSE flags stay for the sample.
        const uint32_t saved = read_mxcsr();
        std::feclearexcept(FE_ALL_EXCEPT);
        // feclearexcept clears the SSE flags as well, so they are put back.
        write_mxcsr(saved);
    }
    qel_fp_end(ctx, pc);
    qel_fail(ctx, "fast FP trap was not raised", pc, ctx->fcr31);
}

void qel_fp_lazy_trap(recomp_context* ctx, unsigned pc, uint32_t flags_before, uint32_t word, uint64_t a, uint64_t b,
                      uint64_t c) {
    // Flags of the instructions before the trapping one become sticky first; the recomputation
    // then leaves only the trapping instruction's own flags for Cause.
    ctx->fcr31 |= map_host(flags_before & 0x3F) << 2;
    write_mxcsr(read_mxcsr() & ~kMappedSse);
    recompute(word, a, b, c);
    qel_fp_fast_trap(ctx, pc);
}

void qel_fp_final_store(recomp_context* ctx, unsigned pc, uint32_t word, unsigned cycles_after,
                        unsigned instructions_after, uint32_t flags_before, uint64_t a, uint64_t b, uint64_t c,
                        void* dst, uint64_t value, unsigned size) {
    ++qel_fast_stat[kFastStatFpFinalSlow];
    const uint32_t entry = read_mxcsr();
    // If no mapped flag was set before, MXCSR already shows this instruction's flags alone.
    // Otherwise they cannot be told apart, and the instruction is run again from a cleared state.
    const bool cleared = (flags_before & kMappedSse) != 0;
    if (cleared) {
        write_mxcsr(entry & ~kMappedSse);
        recompute(word, a, b, c);
    }
    const unsigned f = sample();
    const uint32_t base = (ctx->fcr31 & ~kCauseMask) | (map_host(flags_before & 0x3F) << 2);
    if (f & (ctx->fcr31 >> 7) & 31) {
        ctx->fcr31 = base;
        // Instructions counted beyond the trapping one are taken back before the exception is
        // raised.
        if (instructions_after > 0)
            qel_fault_rewind(ctx, cycles_after, instructions_after, qel_step_flags(word) & 0xFF, pc, word);
        qel_fp_fast_trap(ctx, pc);
    }
    ctx->fcr31 = base | (f << 12) | (f << 2);
    if (cleared) write_mxcsr(entry);
    // Reached only when nothing trapped, so a trapping instruction leaves dst unwritten. Sizes
    // below 8 take the low bytes of value; larger ones store nothing.
    if (size == 4) {
        uint32_t v = static_cast<uint32_t>(value);
        std::memcpy(dst, &v, 4);
    } else if (size == 8) {
        std::memcpy(dst, &value, 8);
    } else if (size < 8) {
        std::memcpy(dst, &value, size);
    }
}

}  // extern "C"
