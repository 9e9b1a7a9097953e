// Accepted idle loops: the game's four small polling loops, which the runtime
// runs natively with exactly the guest-visible effects of their instructions,
// and the idle fast-forward that skips whole iterations of three of them from
// inside the checked step.
#pragma once

#include <cstdint>

#include "runtime/cpu/context.h"

namespace qel {
class GuestCpu;

// Head pcs (kseg0; each loop is also accepted at its kseg1 alias).
constexpr uint32_t kFieldWaitHead = 0x800158EC;    // loop A
constexpr uint32_t kSwapWaitHead = 0x800158B8;     // loop B
constexpr uint32_t kTickChangeHead = 0x800136D0;   // loop C
constexpr uint32_t kCountDelayHead = 0x80010FA0;   // loop D

// Whether pc (either alias) is the head of one of the three loops the idle
// fast-forward knows: the step that begins an iteration there is the idle
// variant of the checked step, in translated code and in the interpreter.
constexpr bool idle_fast_forward_head(uint32_t pc) {
    const uint32_t head = pc & 0xDFFFFFFFu;
    return (head & 0xFFFF0000u) == 0x80010000u &&
           (head == kCountDelayHead || head == kSwapWaitHead || head == kFieldWaitHead);
}

// The checked step without the game hooks and without the idle fast-forward.
void step_checked(recomp_context* ctx, uint32_t pc, uint32_t word, uint32_t flags);
// Charges retired cycles exactly as the checked step charges pending cycles.
void charge_retired_cycles(GuestCpu& m, recomp_context* ctx, uint64_t cycles);
// Delivers the locally counted cycles, then the bus ticks before the next
// device event.
uint64_t synchronized_quiet_bus_ticks(GuestCpu& m, recomp_context* ctx);
// Step 16 of the idle variant of the checked step: advances the guest by whole
// iterations of a recognised busy-wait loop at pc, or leaves it unchanged.
void idle_fast_forward(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word);

}  // namespace qel

extern "C" {
// Runs the accepted idle loop whose head the caller has just begun: 1 when the
// loop ran to its exit (the caller continues after the loop), 0 when it
// declined or stopped at the head (the caller performs the head's effect).
int qel_run_accepted_idle_loop(recomp_context* ctx, uint32_t pc);
}
