// R5000 system coprocessor (CP0): the register file as the runtime models it,
// Count/Compare/Random derived lazily from the cycle counter, the Compare
// timer on IP7, the 48-entry joint TLB and its four instructions, and the
// recording of TLB faults before the exception is raised.
#include <cstdint>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/stop.h"

namespace qel {
namespace {

constexpr uint64_t kLow32 = 0xFFFFFFFFull;

// The instruction-cost clock profile: interpreter instruction costs, alone
// or with the charged hotspots (which require them).
bool instruction_cost_profile(const GuestCpu& m) { return m.options.interpreter_costs; }

// Registers 7, 21..25 and 31 do not exist on the R5000.
bool reserved_register(unsigned reg) {
    return reg == 31 || (reg & 0x1E) == 0x18 || (reg & 0xF) == 7 || reg - 21 <= 1;
}

void check_register(recomp_context* ctx, unsigned reg, int select, bool write) {
    if (reg > 31 || select != 0) qel_fail(ctx, "unsupported CP0 select/register", ctx->pc, reg);
    if (reserved_register(reg))
        qel_fail(ctx, write ? "reserved R5000 CP0 register write" : "reserved R5000 CP0 register read", ctx->pc,
                 reg);
}

// Count runs at half the CPU clock; count_phase holds the odd cycle.
void advance_count(recomp_context* ctx, uint64_t cycles) {
    // (cycles + phase) >> 1 without overflowing at the top of the range.
    uint64_t half = (cycles >> 1) + (((cycles & 1) + ctx->count_phase) >> 1);
    ctx->count_phase = ((cycles & 1) + ctx->count_phase) & 1;
    ctx->cp0[kCp0Count] = (ctx->cp0[kCp0Count] + half) & kLow32;
}

// Random counts down once per CPU cycle from 47 and wraps back to 47 after
// reaching Wired. With Wired above 47 there is no range and Random holds.
void advance_random(recomp_context* ctx, uint64_t cycles) {
    uint64_t wired = ctx->cp0[kCp0Wired] & 63;
    if (wired > 47) return;
    uint64_t range = 48 - wired;
    uint64_t random = ctx->cp0[kCp0Random];
    uint64_t from_top = static_cast<uint32_t>(47u - static_cast<uint32_t>(random));
    if (random < wired || random > 47) from_top %= range;
    ctx->cp0[kCp0Random] = 47 - ((from_top + cycles % range) % range);
}

}  // namespace

void cp0_lazy_update(recomp_context* ctx, uint64_t elapsed) {
    GuestCpu& m = machine_of(ctx);
    if (elapsed == 0) return;
    advance_count(ctx, elapsed);
    advance_random(ctx, elapsed);
    m.count_sync_cycles = ctx->cycles;
}

void cp0_charge(recomp_context* ctx, uint64_t n) {
    GuestCpu& m = machine_of(ctx);
    ctx->cycles += n;
    if (instruction_cost_profile(m)) {
        if (ctx->timer_armed && ctx->cycles >= ctx->timer_deadline) {
            ctx->timer_pending = 1;
            ctx->timer_armed = 0;
            ++m.timer_interrupts;
        }
    } else {
        // Distance in Count ticks to Compare; equal values mean a full wrap.
        uint64_t distance = (ctx->cp0[kCp0Compare] - ctx->cp0[kCp0Count]) & kLow32;
        if (distance == 0) distance = uint64_t{1} << 32;
        uint64_t ticks = (n >> 1) + (((n & 1) + ctx->count_phase) >> 1);
        if (ticks >= distance) {
            ctx->timer_pending = 1;
            ctx->timer_armed = 0;
        }
    }
    advance_count(ctx, n);
    advance_random(ctx, n);
    m.count_sync_cycles = ctx->cycles;
}

bool interrupt_deliverable_live(const recomp_context* ctx) {
    uint64_t status = ctx->cp0[kCp0Status];
    if ((status & 7) != 1) return false;
    uint64_t pending = ctx->cp0[kCp0Cause] | (uint64_t{qel_cpu_interrupt_lines()} << 10) |
                       (uint64_t{ctx->timer_pending} << 15);
    return (status & pending & 0xFF00) != 0;
}

void tlb_exception(recomp_context* ctx, uint32_t vaddr, bool store, bool refill, bool modified) {
    machine_of(ctx);
    uint64_t* cp0 = ctx->cp0;
    cp0[kCp0BadVAddr] = vaddr;
    cp0[kCp0EntryHi] = (vaddr & ~uint64_t{0x1FFF}) | (cp0[kCp0EntryHi] & 0xFF);
    cp0[kCp0Context] = (cp0[kCp0Context] & 0xFF800000) | ((vaddr >> 9) & 0xFFFFFFF0u);
    unsigned code = modified ? 1 : store ? 3 : 2;
    guest_exception(ctx, code, ctx->pc, vaddr, refill);
}

}  // namespace qel

void qel_refresh_status_caches(recomp_context* ctx) {
    uint32_t status = static_cast<uint32_t>(ctx->cp0[kCp0Status]);
    ctx->status_shadow = status;
    ctx->fr = (status >> 26) & 1;
    // The single view of f1: the high half of f0 with FR = 0, the low half of
    // f1 with FR = 1 (the host is little-endian).
    ctx->fpr_odd_single = ctx->fr ? reinterpret_cast<uint32_t*>(&ctx->fpr[1])
                                  : reinterpret_cast<uint32_t*>(&ctx->fpr[0]) + 1;
}

void qel_refresh_fcr31_caches(recomp_context* ctx) {
    uint32_t v = ctx->fcr31;
    ctx->fp_cc[0] = (v >> 23) & 1;
    for (unsigned i = 1; i < 8; ++i) ctx->fp_cc[i] = (v >> (24 + i)) & 1;
}

extern "C" {

uint64_t qel_cp0_read(recomp_context* ctx, unsigned reg, int select) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    qel::check_register(ctx, reg, select, false);

    // A Count poll inside quiet batching costs one counted cycle and neither
    // touches the devices nor stores Count.
    QuietCycles& q = m.quiet;
    if (reg == kCp0Count && q.armed && q.budget > 0 && m.lazy_cpu_clock_active && m.lazy_bus_clock_active) {
        ctx->cycles += 1;
        q.budget -= 1;
        q.counted += 1;
        return (ctx->cp0[kCp0Count] + ((ctx->cycles + ctx->count_phase - m.count_sync_cycles) >> 1)) &
               qel::kLow32;
    }

    m.materialize_cpu_clock();
    const qel::RunOptions& o = m.options;
    if (reg == kCp0Count && !m.external_cycles_seen && !o.diagnostic_clock && !qel::instruction_cost_profile(m))
        qel_fail(ctx, "CP0 Count requires an external cycle source; diagnostic clock is opt-in", ctx->pc, 9);

    // Polling Count or Cause makes time pass under the instruction-cost
    // profile, so an awaited interrupt can arrive.
    if (qel::instruction_cost_profile(m) && (reg == kCp0Count || reg == kCp0Cause) &&
        !(m.cycle_budget_end != 0 && ctx->cycles >= m.cycle_budget_end))
        qel_advance_cycles(ctx, 1);

    if (reg == kCp0Cause) qel::refresh_cause_ip(ctx);
    if (reg == kCp0Count) return ctx->cp0[kCp0Count] & qel::kLow32;
    return ctx->cp0[reg];
}

void qel_cp0_write(recomp_context* ctx, unsigned reg, int select, uint64_t value) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    m.materialize_cpu_clock();
    qel::check_register(ctx, reg, select, true);
    if (reg == kCp0WatchLo && (value & 7) != 0)
        qel_fail(ctx, "enabled CPU watchpoints are not yet implemented", ctx->pc, static_cast<uint32_t>(value));
    m.trace_event("cp0_write", ctx->pc, reg, value);

    uint64_t* cp0 = ctx->cp0;
    uint64_t low = value & qel::kLow32;
    switch (reg) {
    case kCp0Index:
        cp0[reg] = value & 0x8000003F;
        break;
    case kCp0Random:
    case kCp0BadVAddr:
    case kCp0PrId:
    case kCp0CacheErr:
        break;
    case kCp0PageMask:
        cp0[reg] = value & 0x01FFE000;
        break;
    case kCp0Wired:
        cp0[reg] = value & 0x3F;
        cp0[kCp0Random] = 47;
        break;
    case kCp0Count:
        cp0[reg] = low;
        ctx->count_phase = 0;
        break;
    case kCp0Compare:
        // The instruction-cost profile fires at a precomputed cycle; the
        // distance ignores count_phase, and equal values fire at the next charge.
        cp0[reg] = low;
        ctx->timer_pending = 0;
        ctx->timer_armed = 1;
        ctx->timer_deadline = ctx->cycles + 2 * ((low - cp0[kCp0Count]) & qel::kLow32);
        qel::refresh_cause_ip(ctx);
        break;
    case kCp0Status:
        cp0[reg] = low;
        qel_refresh_status_caches(ctx);
        break;
    case kCp0Cause:
        // Only the two software interrupt bits are writable.
        cp0[reg] = (cp0[reg] & ~uint64_t{0x300}) | (value & 0x300);
        break;
    case kCp0Config:
        cp0[reg] = (cp0[reg] & ~uint64_t{7}) | (value & 7);
        break;
    default:
        cp0[reg] = value;
        break;
    }
}

void qel_tlb(recomp_context* ctx, int op, unsigned pc) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    m.materialize_cpu_clock();
    uint64_t* cp0 = ctx->cp0;

    if (op == 8) {  // TLBP
        cp0[kCp0Index] = 0x80000000;
        uint32_t hi = static_cast<uint32_t>(cp0[kCp0EntryHi]);
        for (unsigned i = 0; i < kTlbEntries; ++i) {
            const recomp_tlb_entry& e = ctx->tlb[i];
            uint32_t vpn_mask = ~e.page_mask & ~0x1FFFu;
            bool global = (e.entry_lo0 & e.entry_lo1 & 1) != 0;
            if (((hi ^ e.entry_hi) & vpn_mask) == 0 && (global || (hi & 0xFF) == (e.entry_hi & 0xFF))) {
                cp0[kCp0Index] = i;
                return;
            }
        }
        return;
    }

    uint32_t index = static_cast<uint32_t>(op == 6 ? cp0[kCp0Random] : cp0[kCp0Index]) & 63;
    if (index >= kTlbEntries) qel_fail(ctx, "TLB index outside R5000 48-entry array", pc, index);
    recomp_tlb_entry& e = ctx->tlb[index];
    switch (op) {
    case 1:  // TLBR
        cp0[kCp0PageMask] = e.page_mask;
        cp0[kCp0EntryHi] = e.entry_hi;
        cp0[kCp0EntryLo0] = e.entry_lo0;
        cp0[kCp0EntryLo1] = e.entry_lo1;
        break;
    case 2:  // TLBWI
    case 6:  // TLBWR
        e.page_mask = static_cast<uint32_t>(cp0[kCp0PageMask]);
        e.entry_hi = static_cast<uint32_t>(cp0[kCp0EntryHi]);
        e.entry_lo0 = static_cast<uint32_t>(cp0[kCp0EntryLo0]);
        e.entry_lo1 = static_cast<uint32_t>(cp0[kCp0EntryLo1]);
        break;
    default:
        qel_fail(ctx, "unsupported TLB operation", pc, static_cast<uint32_t>(op));
    }
}

}  // extern "C"
