// The CPU side of board time: charging retired cycles, converting them into
// bus ticks for the scheduler, lazy CP0 time and quiet batching.
#include <algorithm>
#include <cstdio>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/quiet_arming.h"
#include "runtime/cpu/stop.h"

namespace qel {
namespace {

[[noreturn]] void device_clock_stop(GuestCpu& m, recomp_context* ctx, uint64_t ticks) {
    m.trace_event("device_failure", ctx->pc, 0, ticks);
    throw Stop("device_failure", std::string("device clock advance failed: ") + m.board->last_error(), ctx->pc,
               0);
}

void deliver_ticks(GuestCpu& m, recomp_context* ctx, uint64_t cycles) {
    // The remainder in ctx is updated before the board advances, so cycles worth less than a tick
    // are carried over without a board call.
    uint64_t ticks = cycles_to_bus_ticks(ctx, m.cpu_clock_divisor, cycles);
    if (ticks != 0 && !m.board->advance_checked(ticks)) device_clock_stop(m, ctx, ticks);
}

// The most cycles whose conversion stays inside the quiet window, capped.
uint64_t quiet_budget(const GuestCpu& m, const recomp_context* ctx) {
    uint64_t d = m.cpu_clock_divisor;
    uint64_t r = ctx->bus_tick_remainder;
    uint64_t q = m.board->quiet_bus_ticks();
    // Keeps (qq + 1) * d from overflowing when the board reports all ones, yet is large enough not
    // to lower the 65536 limit.
    uint64_t cap = (131071 + d) / d;
    uint64_t qq = std::min(q, cap);
    // Largest n with (2n + r) / d <= qq. For d 5, r 0, q 3 it is 19 / 2 = 9: nine cycles make 3
    // ticks, ten would make 4. Needs r < d, or the subtraction could wrap at q 0.
    return std::min<uint64_t>(((qq + 1) * d - r - 1) / 2, 65536);
}

}  // namespace

uint64_t cycles_to_bus_ticks(recomp_context* ctx, uint64_t divisor, uint64_t cycles) {
    // A tick is divisor / 2 cycles, so cycles are doubled to stay in integers. With divisor 5, 3
    // cycles give one tick and remainder 1; 2 more give x = 5, one tick and remainder 0.
    uint64_t x = 2 * cycles + ctx->bus_tick_remainder;
    uint64_t ticks;
    if (x < 2 * divisor) {
        ticks = x >= divisor ? 1 : 0;
        ctx->bus_tick_remainder = x - ticks * divisor;
    } else {
        ticks = x / divisor;
        ctx->bus_tick_remainder = x % divisor;
    }
    return ticks;
}

void deliver_quiet_cycles(GuestCpu& m, recomp_context* ctx) {
    QuietCycles& q = m.quiet;
    q.armed = 0;
    q.budget = 0;
    uint64_t p = q.counted;
    // Cleared before delivery, so a Stop thrown by the board cannot leave the same cycles to be
    // delivered twice.
    q.counted = 0;
    if (p == 0) return;
    deliver_ticks(m, ctx, p);
    refresh_cause_ip(ctx);
}

void advance_retired_bus_cycles(GuestCpu& m, recomp_context* ctx, uint64_t cycles) {
    // Earlier batched cycles go first, keeping board time in order; this also zeroes the budget
    // until it is recomputed below.
    deliver_quiet_cycles(m, ctx);
    deliver_ticks(m, ctx, cycles);
    refresh_cause_ip(ctx);
    if (m.lazy_bus_clock_active && ctx->bus_tick_remainder < m.cpu_clock_divisor)
        m.quiet.budget = quiet_budget(m, ctx);
}

void arm_quiet_instruction_hooks(GuestCpu& m, recomp_context* ctx) {
    m.quiet.armed = 0;
    if (!quiet_arming_allowed(m)) return;
    arm_quiet(m, ctx, [ctx] { return interrupt_deliverable_live(ctx); });
}

void GuestCpu::materialize_cpu_clock() {
    deliver_quiet_cycles(*this, &ctx);
    if (lazy_cpu_clock_active) {
        uint64_t e = ctx.cycles - count_sync_cycles;
        if (e != 0) {
            cp0_lazy_update(&ctx, e);
            count_sync_cycles = ctx.cycles;
        }
    }
}

uint64_t GuestCpu::time_cycles() const {
    if (ctx.cycles < time_epoch_cycles) return ctx.cycles;
    // Scales to divisor 5, that is multiplier 1: 100 cycles at divisor 10 count as 50.
    return time_base_cycles + (ctx.cycles - time_epoch_cycles) * 5 / cpu_clock_divisor;
}

void GuestCpu::set_cpu_clock_multiplier(unsigned multiplier) {
    uint64_t d2 = 5 * std::clamp<uint64_t>(multiplier, 1, 4);
    uint64_t d = cpu_clock_divisor;
    if (d2 == d) return;
    // Pending cycles ran at the old divisor and must be converted before it changes.
    materialize_cpu_clock();
    if (ctx.cycles >= time_epoch_cycles) {
        // Folds elapsed time into the base at the old rate, so time_cycles does not jump.
        time_base_cycles += (ctx.cycles - time_epoch_cycles) * 5 / d;
        time_epoch_cycles = ctx.cycles;
    }
    // Keeps the same fraction of a tick: 3 of 5 becomes 6 of 10. The bound holds the remainder
    // below the new divisor.
    ctx.bus_tick_remainder = std::min(ctx.bus_tick_remainder * d2 / d, d2 - 1);
    cpu_clock_divisor = d2;
    quiet.armed = 0;
    quiet.budget = 0;
}

}  // namespace qel

extern "C" void qel_advance_cycles(recomp_context* ctx, uint64_t cycles) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    m.external_cycles_seen = true;
    qel::deliver_quiet_cycles(m, ctx);
    // Brings CP0 up to ctx->cycles before charging the new cycles.
    if (m.lazy_cpu_clock_active) {
        uint64_t e = ctx->cycles - m.count_sync_cycles;
        if (e != 0) {
            qel::cp0_lazy_update(ctx, e);
            m.count_sync_cycles = ctx->cycles;
        }
    }
    qel::cp0_charge(ctx, cycles);
    qel::deliver_ticks(m, ctx, cycles);
    qel::refresh_cause_ip(ctx);
}
