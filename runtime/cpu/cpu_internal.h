// Runtime-internal operations shared by the guest CPU runtime's source files.
// Not part of the C boundary; translated code never sees these.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"
#include "runtime/cpu/runtime.h"

namespace qel {
class GuestCpu;

// Carries a new guest pc from the raising code to the dispatcher.
struct GuestTransfer {
    uint32_t pc;
};

// Per-exception-code counters, then the transfer and modified-word counters.
constexpr unsigned kThrowTransfer = 32;
constexpr unsigned kThrowModifiedWord = 33;
// process-wide: the guest CPU's counters and switches, read by the generated code, which takes no run
extern uint64_t throw_counts[34];
// [0]: transfers made by the fast jump, [1]: thrown although a jump was armed.
extern uint64_t fast_transfer_counts[2];

struct TransferBlocker {
    uint32_t function_offset;
    uint32_t depth;
    uint64_t count;
};
// process-wide: the guest CPU's counters and switches, read by the generated code, which takes no run
extern TransferBlocker qel_transfer_blockers[8];

// process-wide: the guest CPU's counters and switches, read by the generated code, which takes no run
extern bool fast_transfer_enabled;
// Constant-initialised, so other units reach it directly rather than through
// a per-access check for a dynamic initialiser.
// process-wide: the context of the guest CPU a thread runs, for the generated code, which takes no run
extern constinit thread_local recomp_context* active_context;

// Turbo cheat state of the four seats: [0..3] turbo state, [4..7] remembered
// input byte. Swapped with the code-character selections when a seat moves.
// process-wide: the guest's seats' cheat state, which the generated code's hooks reach without a run
extern uint8_t g_cheat_turbo[8];

// The built-in function standing for the two words the game installs at its
// general exception vector 0x80000180.
extern "C" void installed_irq_vector(uint8_t* ram, recomp_context* ctx);
}  // namespace qel
extern "C" const qel_function_entry installed_irq_entry;
namespace qel {

[[noreturn]] void unbound_context(const recomp_context* ctx);
// The machine a bound context belongs to; an unbound context stops the run.
inline GuestCpu& machine_of(recomp_context* ctx) {
    if (!ctx || !ctx->machine) [[unlikely]] unbound_context(ctx);
    return *ctx->machine;
}
[[noreturn]] void execution_stop(const char* kind, const char* message, uint32_t pc, uint32_t word);
[[noreturn]] void guest_crash_stop(GuestCpu& m);
[[noreturn]] void modified_instruction_stop(GuestCpu& m, uint32_t pc, uint32_t ram_word, uint32_t generated_word);

// Exception entry: updates CP0 and reaches the dispatcher at the vector, or
// ends the run with "guest_exception" when exceptions are not dispatched.
[[noreturn]] void guest_exception(recomp_context* ctx, unsigned code, unsigned pc, unsigned value, bool refill);
// Records a TLB fault in CP0 and raises it.
[[noreturn]] void tlb_exception(recomp_context* ctx, uint32_t vaddr, bool store, bool refill, bool modified);
// Hands a new pc to the running dispatcher (fast jump or GuestTransfer).
[[noreturn]] void transfer_to_dispatcher(recomp_context* ctx, uint32_t pc);

// CP0 time rules. cp0_lazy_update brings Count/Random up by `elapsed` cycles
// since count_sync_cycles; cp0_charge adds n cycles with the Compare test.
void cp0_lazy_update(recomp_context* ctx, uint64_t elapsed);
void cp0_charge(recomp_context* ctx, uint64_t n);
// Cause IP2..IP7 from the board's six lines and the Compare timer.
inline void refresh_cause_ip(recomp_context* ctx) {
    uint64_t lines = qel_cpu_interrupt_lines() & 0x3F;
    ctx->cp0[kCp0Cause] = (ctx->cp0[kCp0Cause] & ~uint64_t{0xFC00}) | (lines << 10) |
                          (ctx->timer_pending ? uint64_t{0x8000} : 0);
}
// Status IE set, EXL/ERL clear, and an enabled pending interrupt in Cause.
inline bool interrupt_deliverable(const recomp_context* ctx) {
    uint64_t status = ctx->cp0[kCp0Status];
    return (status & 7) == 1 && (status & ctx->cp0[kCp0Cause] & 0xFF00) != 0;
}
// The same, with Cause's IP bits taken live from the board lines and timer.
bool interrupt_deliverable_live(const recomp_context* ctx);

// Board time (quiet batching and delivery of retired cycles).
void advance_retired_bus_cycles(GuestCpu& m, recomp_context* ctx, uint64_t cycles);
void arm_quiet_instruction_hooks(GuestCpu& m, recomp_context* ctx);
void deliver_quiet_cycles(GuestCpu& m, recomp_context* ctx);
uint64_t cycles_to_bus_ticks(recomp_context* ctx, uint64_t divisor, uint64_t cycles);

// The translated function containing pc (GuestCpu::find_function), and
// whether the 4 KiB page of pc holds none but the installed exception entry
// (memoised per page): the caller tests exception_entry_pc itself, so that
// code sharing the first page with the exception vector (a program linked at
// the start of RAM) runs in long units too.
const qel_function_entry* function_at(uint32_t pc);
bool function_free_page(uint32_t pc);

// The two words (kseg0 or kseg1) of the general exception vector, which
// function_at always finds as the installed exception entry.
constexpr bool exception_entry_pc(uint32_t pc) { return (pc & 0xDFFFFFF8u) == 0x80000180u; }

// The quick-path and inline RAM window shared by translated code and the runtime.
inline bool user_or_supervisor(const recomp_context* ctx) {
    uint64_t s = ctx->cp0[kCp0Status];
    return (s & 6) == 0 && (s & 0x18) != 0;
}

}  // namespace qel
