// Guest floating-point unit (CP1) on the host's SSE unit: the host IEEE flag
// helpers that the runtime's FP operations and the interpreter share. The C
// boundary of the FP operations is in runtime.h.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"

namespace qel::fpu {

// MIPS flag bits in a 5-bit set: V Z O U I.
constexpr unsigned kV = 16, kZ = 8, kO = 4, kU = 2, kI = 1;
constexpr uint32_t kCauseMask = 0x3F000;   // Cause and E
constexpr uint32_t kCauseE = 1u << 17;

inline uint32_t read_mxcsr() {
    uint32_t v;
    asm volatile("stmxcsr %0" : "=m"(v));
    return v;
}
inline void write_mxcsr(uint32_t v) { asm volatile("ldmxcsr %0" : : "m"(v)); }
inline uint16_t read_x87_status() {
    uint16_t v;
    asm volatile("fnstsw %0" : "=am"(v));
    return v;
}

// Host exception bits (IE, DE, ZE, OE, UE, PE in bits 0-5) as MIPS flags;
// the denormal flag plays no part.
constexpr unsigned map_host_bits(uint32_t h) {
    return ((h & 1) << 4) | (((h >> 2) & 1) << 3) | (((h >> 3) & 1) << 2) | (((h >> 4) & 1) << 1) | ((h >> 5) & 1);
}
// The same for the six bits, by table: one load on every FP instruction.
struct HostFlagMap {
    uint8_t flags[64];
    constexpr HostFlagMap() : flags() {
        for (unsigned h = 0; h < 64; ++h) flags[h] = static_cast<uint8_t>(map_host_bits(h));
    }
};
inline constexpr HostFlagMap kHostFlagMap{};
constexpr unsigned map_host(uint32_t h) { return kHostFlagMap.flags[h & 0x3F]; }
// The SSE flags that map to V, Z, O, U and I.
constexpr uint32_t kMappedSse = 0x3D;

// The mapped host flags of both units.
inline unsigned sample() { return map_host((read_mxcsr() | read_x87_status()) & 0x3F); }
// Clears the host flags: all of both units when the x87 unit shows any,
// else only the five mapped SSE flags.
void clear_host();

// Forces a value through a register, so the compiler neither folds an
// operation nor moves it across the flag sampling.
template <class T>
inline T opaque(T v) {
    asm volatile("" : "+x"(v));
    return v;
}
inline uint64_t opaque_int(uint64_t v) {
    asm volatile("" : "+r"(v));
    return v;
}

// Re-executes the deferred-form instruction `word` on operands a, b, c: Cause
// becomes the flags it raises now and Flags gain them and the mapped host
// flags found on entry, which are left as they were.
void republish(recomp_context* ctx, uint32_t word, uint64_t a, uint64_t b, uint64_t c);

// Sets the host rounding mode of both units from RM (FCR31 bits 0-1).
void set_rounding(uint32_t rm);

// Ends one instruction of the per-instruction protocol with its host flags
// and the flags `extra` found by software. Returns normally only when no
// enabled exception was raised: then Flags hold the new flags and the host
// flags are clear. Otherwise raises the FP exception (code 15) at pc with
// Cause set, Flags unchanged and the host flags left as they were.
void finish(recomp_context* ctx, uint32_t pc, unsigned extra);
// Raises the FP exception (code 15) at pc.
[[noreturn]] void raise(recomp_context* ctx, uint32_t pc);
// The same for an SSE operation whose caller knows that the x87 unit's mapped
// flags are clear: only the SSE flags are read and cleared.
inline void finish_sse(recomp_context* ctx, uint32_t pc) {
    const uint32_t sse = read_mxcsr();
    const unsigned f = map_host(sse & 0x3F);
    const uint32_t v = (ctx->fcr31 & ~kCauseMask) | (f << 12);
    ctx->fcr31 = v;
    if (f & (v >> 7) & 31) raise(ctx, pc);
    ctx->fcr31 = v | (f << 2);
    if (sse & kMappedSse) write_mxcsr(sse & ~kMappedSse);
}

}  // namespace qel::fpu
