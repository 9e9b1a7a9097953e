// The run slice and the dispatch loop: GuestCpu::run hands control to
// translated code through qel_dispatch, which charges the previous
// instruction, finds the function of the pc and calls its wrapper. Guest
// exceptions and forced pc changes land back here.
#include <cfenv>
#include <cstdio>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/stop.h"

namespace qel {

// process-wide: the guest CPU's counters, written by the generated code, which takes no run
uint64_t throw_counts[34];
uint64_t fast_transfer_counts[2];
TransferBlocker qel_transfer_blockers[8];

namespace {

// What a dispatcher arms while it calls into translated code. Exception entry
// may jump straight back here only when no frame in between owns a destructor
// or handler; otherwise GuestTransfer is thrown.
struct JumpContext {
    // Address of the dispatcher's own JumpContext, the stack bound handed to
    // qel_transfer_frames_clean.
    uint64_t limit;
    uint32_t mxcsr;
    uint16_t x87_control;
};

// process-wide: the jump the generated code's throw lands on, armed for the thread that runs the guest
JumpContext* armed_transfer = nullptr;

// The table follows the order of the RM field, so RM 2 selects FE_UPWARD. Clearing the host flags
// keeps exceptions raised before the run out of the guest's first FP result.
void set_host_rounding(uint32_t fcr31) {
    static const int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[fcr31 & 3]);
    std::feclearexcept(FE_ALL_EXCEPT);
}

void charge_pending(GuestCpu& m, recomp_context* ctx) {
    uint64_t p = ctx->pending_cycles;
    // Taken out before the charge, so nothing the charge leads to can count the same cycles twice.
    ctx->pending_cycles = 0;
    if (p == 0) return;
    if (m.options.drc_hotspots && m.pending_hotspot_cycles != 0) {
        ++m.hotspot_charged_hits;
        m.hotspot_extra_cycles += m.pending_hotspot_cycles;
        m.pending_hotspot_cycles = 0;
    }
    if (!m.lazy_cpu_clock_active) {
        qel_advance_cycles(ctx, p);
        return;
    }
    ctx->cycles += p;
    // The timer fires once per arming: with a deadline of 1000, going from 998 to 1003 cycles sets
    // timer_pending and disarms it.
    if (ctx->timer_armed && ctx->cycles >= ctx->timer_deadline) {
        ctx->timer_pending = 1;
        ++m.timer_interrupts;
        ctx->timer_armed = 0;
    }
    // The unsigned budget must cover p in full. With 10 left, a charge of 4 stays quiet and leaves
    // 6; a following charge of 7 goes to advance_retired_bus_cycles instead.
    if (m.lazy_bus_clock_active && m.quiet.budget >= p) {
        m.quiet.budget -= p;
        m.quiet.counted += p;
        // Must follow the deadline test above, so that a timer that has just fired shows in Cause.
        refresh_cause_ip(ctx);
    } else {
        advance_retired_bus_cycles(m, ctx, p);
    }
}

// One pass of the loop: runs translated code (or the interpreter) once.
void dispatch_once(GuestCpu& m, uint8_t* ram, recomp_context* ctx, JumpContext& jc) {
    charge_pending(m, ctx);
    uint32_t a = ctx->pc;
    // 0xA0001000 gives a bias of 0x20000000, 0x80001000 gives 0.
    ctx->pc_bias = (a & 0xE0000000u) == 0xA0000000u ? 0x20000000u : 0;
    // A misaligned pc raises an address error (code 4) with the pc itself as the bad address.
    // guest_exception does not return, so no lookup is made with such a pc.
    if (a & 3) {
        ctx->cp0[kCp0BadVAddr] = a;
        guest_exception(ctx, 4, a, a, false);
    }
    if (m.hle_hook) {
        m.materialize_cpu_clock();
        // A hook that returns true has taken the call and must have moved ctx->pc; otherwise the
        // loop would call it again at the same address forever. On false the translated code runs
        // as usual.
        if (m.hle_hook(m, ctx->pc)) {
            m.trace_event("hle_call", a, ctx->pc, 0);
            if (ctx->pc == a) qel_fail(ctx, "HLE hook did not set a continuation", a, a);
            return;
        }
    }
    const qel_function_entry* f = m.find_function(a);
    if (!f) {
        // The mask drops the segment bits, so 0xBFC00000 and 0x9FC00000 both match, as does the
        // rest of that 512 KiB range.
        if ((a & 0x1FF80000u) == 0x1FC00000u)
            throw Stop("boot_rom_entry",
                       "the game jumped into the boot ROM at " + hex32(a) +
                           " (board reboot); restarting from the native boot state is not implemented",
                       a, a);
        if (guest_interp_eligible(m, a)) {
            guest_interpret_units(ram, ctx, a);
            return;
        }
        throw Stop("missing_translation", "no generated code chunk contains " + hex32(a), a, a);
    }
    // Kept for the progress test after the call.
    uint64_t n = ctx->instructions;
    if (fast_transfer_enabled) {
        jc.limit = reinterpret_cast<uint64_t>(&jc);
        // Armed only around the call. When the call ends by an exception the reset below is
        // skipped, and the handlers in qel_dispatch do it.
        armed_transfer = &jc;
    }
    f->fn(ram, ctx);
    armed_transfer = nullptr;
    // A branch back to its own start is legal because it retires instructions; only an unchanged
    // count together with an unchanged pc would loop without end.
    if (ctx->instructions == n && ctx->pc == a) qel_fail(ctx, "generated chunk made no progress", a, a);
}

}  // namespace

// Leaves ctx->pc alone: the pc travels in the GuestTransfer, and the handler in qel_dispatch
// stores it.
void transfer_to_dispatcher(recomp_context* ctx, uint32_t pc) {
    if (armed_transfer && qel_transfer_frames_clean(armed_transfer->limit)) {
        // Not reached until the frame walk can prove a frame clean.
        ++fast_transfer_counts[0];
    }
    if (armed_transfer) ++fast_transfer_counts[1];
    throw GuestTransfer{pc};
}

RunResult GuestCpu::run(uint32_t pc, const RunOptions& run_options) {
    // Has to run before the lazy flags and options change, while they still describe how the clock
    // was kept so far.
    materialize_cpu_clock();
    lazy_cpu_clock_active = false;
    lazy_bus_clock_active = false;
    options = run_options;
    set_host_rounding(ctx.fcr31);

    const RunOptions& o = options;
    if (o.instruction_budget == 0) throw std::invalid_argument("instruction budget must be nonzero");
    if (o.diagnostic_clock && o.interpreter_costs) throw std::invalid_argument("select only one clock profile");
    if (o.drc_hotspots && (o.diagnostic_clock || !o.interpreter_costs))
        throw std::invalid_argument(
            "DRC hotspots require the explicit interpreter-cost profile and cannot use diagnostic/external clocks");
    if (o.trace_registers && o.trace_path.empty())
        throw std::invalid_argument("register tracing requires a trace path");
    // The counters carry on from run to run, so an end is counter plus budget. An unsigned sum
    // smaller than the counter has wrapped, and the run is refused.
    if (ctx.instructions + o.instruction_budget < ctx.instructions || ctx.cycles + o.cycle_budget < ctx.cycles)
        throw std::invalid_argument("execution budget would overflow the monotonic counters");

    instruction_budget_end = ctx.instructions + o.instruction_budget;
    next_host_poll = ctx.instructions;
    // A cycle budget of 0 is kept as 0 rather than turned into an end that is already reached.
    cycle_budget_end = o.cycle_budget ? ctx.cycles + o.cycle_budget : 0;
    ctx.pending_cycles = 0;
    pending_hotspot_cycles = 0;

    // A trace file stays open after its run for reading back events and is closed here, before a
    // new one is opened.
    if (trace_file) {
        std::fclose(trace_file);
        trace_file = nullptr;
    }
    if (!o.trace_path.empty()) open_trace();

    recomp_context* previous = active_context;
    count_sync_cycles = ctx.cycles;
    // Evaluated after open_trace because a trace rules out the lazy clock, as hotspots and the
    // diagnostic clock do. The lazy bus clock in turn needs the lazy CPU clock.
    lazy_cpu_clock_active = disk_attached && o.lazy_cpu_clock && o.interpreter_costs && !o.drc_hotspots &&
                            !o.diagnostic_clock && !trace_file;
    lazy_bus_clock_active = lazy_cpu_clock_active && o.lazy_bus_clock;
    quiet.counted = 0;
    quiet.budget = 0;
    active_context = &ctx;
    // Needs at least 8 MiB of RAM and no trace.
    ctx.fast_ram = !trace_file && ram.size() >= 8388608;
    executing = true;

    auto restore = [&] {
        // Comes first because it depends on the lazy flags that the next lines clear.
        materialize_cpu_clock();
        lazy_cpu_clock_active = false;
        lazy_bus_clock_active = false;
        ctx.fast_ram = 0;
        executing = false;
        active_context = previous;
    };

    RunResult result;
    try {
        qel_dispatch(ram.data(), &ctx, pc);
    } catch (const Stop& stop) {
        result.kind = stop.kind;
        result.message = stop.what();
        result.pc = stop.pc;
        result.word = stop.word;
        try {
            // Can throw while bringing the clock up to date. The handler then puts the remaining
            // state back by hand instead of trying the clock a second time.
            restore();
        } catch (...) {
            executing = false;
            ctx.fast_ram = 0;
            active_context = previous;
            throw;
        }
        // Read after restore, once the clock has been materialized.
        result.instructions = ctx.instructions;
        result.cycles = ctx.cycles;
        result.diagnostic_clock = o.diagnostic_clock;
        if (trace_file) {
            if (o.drc_hotspots) {
                trace_event("hotspot_matches", stop.pc, 0, hotspot_matches);
                trace_event("hotspot_charged_hits", stop.pc, 0, hotspot_charged_hits);
                trace_event("hotspot_extra_cycles", stop.pc, 0, hotspot_extra_cycles);
                trace_event("hotspot_pending_cycles", stop.pc, 0, pending_hotspot_cycles);
            }
            trace_event(stop.kind.c_str(), stop.pc, stop.word, 0);
            std::fflush(trace_file);
        }
        return result;
    } catch (...) {
        // For exceptions other than Stop the state is put back without touching the clock, and the
        // exception goes on to the caller.
        executing = false;
        ctx.fast_ram = 0;
        active_context = previous;
        lazy_cpu_clock_active = false;
        lazy_bus_clock_active = false;
        if (trace_file) std::fflush(trace_file);
        throw;
    }
    // qel_dispatch never returns normally.
    restore();
    return result;
}

}  // namespace qel

extern "C" {

void qel_dispatch(uint8_t* ram, recomp_context* ctx, uint32_t pc) {
    qel::GuestCpu& m = qel::machine_of(ctx);
    ctx->pc = pc;
    // An outer dispatcher's armed jump is kept and put back when this one is left by an exception.
    qel::JumpContext* saved = qel::armed_transfer;
    qel::armed_transfer = nullptr;
    qel::JumpContext jc{};
    bool interpret = false;
    uint32_t interpret_pc = 0;
    for (;;) {
        try {
            for (;;) {
                // The interpreter is started from here and not from the handler that asks for it,
                // so that a GuestTransfer or Stop it throws still reaches the handlers below.
                if (interpret) {
                    interpret = false;
                    qel::guest_interpret(ram, ctx, interpret_pc);
                    continue;
                }
                qel::dispatch_once(m, ram, ctx, jc);
            }
        } catch (const qel::GuestTransfer& t) {
            qel::armed_transfer = nullptr;
            ctx->pc = t.pc;
        } catch (const qel::Stop& s) {
            // A word that differs from the translated one is interpreted instead of ending the
            // run, provided it is the current instruction, outside a delay slot and eligible. Any
            // other Stop goes on to the caller.
            if (s.kind == "modified_instruction" && s.pc == ctx->pc && !ctx->in_delay_slot &&
                qel::guest_interp_eligible(m, s.pc)) {
                qel::armed_transfer = nullptr;
                ++qel::throw_counts[qel::kThrowModifiedWord];
                interpret = true;
                interpret_pc = s.pc;
                continue;
            }
            qel::armed_transfer = saved;
            throw;
        } catch (...) {
            qel::armed_transfer = saved;
            throw;
        }
    }
}

void qel_transfer(recomp_context* ctx, uint32_t pc) {
    ++qel::throw_counts[qel::kThrowTransfer];
    if (ctx && ctx->machine) ctx->machine->trace_event("transfer", pc, 0, 0);
    // The target starts as a fresh instruction; a leftover delay slot or pending branch would be
    // applied to it.
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
    ctx->pc = pc;
    throw qel::GuestTransfer{pc};
}

// The frame walk that would prove a fast jump safe is not available on this
// platform yet, so every transfer is thrown and destructors always run.
bool qel_transfer_frames_clean(uint64_t) { return false; }

}  // extern "C"
