// Arming quiet batching after a checked step: the conditions that hold for a
// whole run slice, and the per-instruction part that bounds the budget by the
// next stop, host poll, cycle slice end and timer deadline.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"

namespace qel {

// The slice-wide conditions: run options, clock modes, no trace, hook or breakpoint.
inline bool quiet_arming_allowed(const GuestCpu& m) {
    const RunOptions& o = m.options;
    return o.quiet_instruction_hooks && m.executing && m.program_loaded && !m.trace_file && !m.hle_hook &&
           m.lazy_cpu_clock_active && m.lazy_bus_clock_active && o.interpreter_costs && !o.diagnostic_clock &&
           !o.drc_hotspots && m.pending_hotspot_cycles == 0 && o.stop_pc == ~uint64_t{0};
}

// The per-instruction part, once quiet_arming_allowed holds and `armed` is
// clear. `deliverable()` tells whether an interrupt is deliverable with
// Cause's bits taken live from the board lines and the timer.
template <class Deliverable>
inline void arm_quiet(GuestCpu& m, recomp_context* ctx, const Deliverable& deliverable) {
    constexpr uint64_t kAllOnes = ~uint64_t{0};
    QuietCycles& q = m.quiet;
    if (ctx->pending_cycles == 0 || ctx->bus_tick_remainder >= m.cpu_clock_divisor || ctx->count_phase > 1 ||
        q.budget == 0)
        return;
    if (deliverable()) return;
    if (ctx->instructions >= m.instruction_budget_end || ctx->cycles == kAllOnes) return;
    uint64_t b = std::min({q.budget, m.instruction_budget_end - ctx->instructions, kAllOnes - ctx->cycles});
    if (m.host_poll) {
        if (ctx->instructions >= m.next_host_poll) return;
        b = std::min(b, m.next_host_poll - ctx->instructions);
    }
    if (m.cycle_budget_end != 0) {
        if (ctx->cycles >= m.cycle_budget_end) return;
        b = std::min(b, m.cycle_budget_end - ctx->cycles - 1);
    }
    if (ctx->timer_armed) {
        if (ctx->cycles >= ctx->timer_deadline) return;
        b = std::min(b, ctx->timer_deadline - ctx->cycles - 1);
    }
    if (b != 0) {
        q.budget = b;
        q.armed = 1;
    }
}

}  // namespace qel
