// Guest CPU exceptions: the one entry that updates CP0 as an R5000 does and
// reaches the guest's vector (or ends the run), ERET, the small raisers of
// the C boundary, the guest-fault watch, and the built-in function for the
// two words the game installs at its general exception vector.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/stop.h"

namespace qel {
namespace {

constexpr uint64_t kStatusExl = 0x2;
constexpr uint64_t kStatusErl = 0x4;
constexpr uint64_t kStatusBev = 0x00400000;
constexpr uint64_t kCauseBd = 0x80000000;
// Two seconds of guest time at 250 MHz.
constexpr uint64_t kCrashDeadlineCycles = 500000000;

// The words the game writes at 0x80000180: J 0x80011294; ORI $k0, $zero, 3.
constexpr uint32_t kVectorJump = 0x080044A5;
constexpr uint32_t kVectorOri = 0x341A0003;
constexpr uint32_t kVectorHandler = 0x00011294;
constexpr uint32_t kStepCostOne = 1;
constexpr uint32_t kStepDelaySlot = 0x100;

void append_hex(std::string& out, uint64_t value) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%" PRIx64, value);
    out += buf;
}

// What was going on when the watched fault happened, for the crash stop.
std::string crash_text(const recomp_context* ctx, unsigned code) {
    std::string text = "guest exception code " + std::to_string(code) + " at cycle " + std::to_string(ctx->cycles) +
                       "; fcsr=";
    append_hex(text, ctx->fcr31);
    for (unsigned n = 0; n < 8; ++n) {
        text += " f" + std::to_string(n) + "=";
        append_hex(text, ctx->fpr[n]);
    }
    static const struct {
        const char* name;
        unsigned reg;
    } kRegs[] = {{" a0=", 4}, {" a1=", 5}, {" v0=", 2}, {" ra=", 31}};
    for (const auto& r : kRegs) {
        text += r.name;
        append_hex(text, ctx->gpr[r.reg]);
    }
    return text;
}

}  // namespace

void guest_exception(recomp_context* ctx, unsigned code, unsigned pc, unsigned value, bool refill) {
    GuestCpu& m = machine_of(ctx);
    code &= 31;
    ++throw_counts[code];
    m.materialize_cpu_clock();

    // Interrupts never arm the watch; the first fault does until ERET clears it.
    if (code != 0 && m.stop_on_guest_fault) {
        ++m.fault.counts[code];
        if (m.fault.deadline == 0) {
            m.fault.crash_text = crash_text(ctx, code);
            m.fault.crash_pc = pc;
            m.fault.fault_pc = ctx->in_delay_slot ? ctx->branch_pc : pc;
            m.fault.deadline = ctx->cycles + kCrashDeadlineCycles;
        }
    }

    uint64_t* cp0 = ctx->cp0;
    bool exl_was_set = (cp0[kCp0Status] & kStatusExl) != 0;
    uint64_t cause = (cp0[kCp0Cause] & 0x7FFFFF83) | (uint64_t{code} << 2);
    if (!exl_was_set) {
        cp0[kCp0Epc] = ctx->in_delay_slot ? ctx->branch_pc : pc;
        if (ctx->in_delay_slot) cause |= kCauseBd;
    }
    cp0[kCp0Cause] = cause;
    cp0[kCp0Status] = (cp0[kCp0Status] & 0xFFFFFFFF) | kStatusExl;
    qel_refresh_status_caches(ctx);
    ctx->ll_bit = 0;

    // A refill taken at exception level uses the general vector.
    uint32_t base = (cp0[kCp0Status] & kStatusBev) ? 0xBFC00200u : 0x80000000u;
    uint32_t vector = base + ((refill && !exl_was_set) ? 0 : 0x180);

    m.trace_event("exception", pc, value, code);
    if (m.options.dispatch_exceptions) {
        ctx->in_delay_slot = 0;
        ctx->branch_pending = 0;
        ctx->pc = vector;
        transfer_to_dispatcher(ctx, vector);
    }
    throw Stop("guest_exception", "guest exception " + std::to_string(code) + "; vector " + hex32(vector), pc, value);
}

void installed_irq_vector(uint8_t* ram, recomp_context* ctx) {
    (void)ram;
    uint32_t s = ctx->pc_bias + 0x80000180u;
    if (ctx->pc == s) {
        qel_step_predecoded(ctx, s, kVectorJump, kStepCostOne | kStepDelaySlot);
        ctx->in_delay_slot = 1;
        ctx->branch_pc = s;
        qel_step_predecoded(ctx, s + 4, kVectorOri, kStepCostOne);
        ctx->gpr[26] = 3;
        ctx->in_delay_slot = 0;
        ctx->pc = ((s + 4) & 0xF0000000u) | kVectorHandler;
    } else if (ctx->pc == s + 4) {
        qel_step_predecoded(ctx, s + 4, kVectorOri, kStepCostOne);
        ctx->gpr[26] = 3;
        ctx->pc = s + 8;
    } else {
        qel_invalid_entry(ctx, s, s + 8);
    }
}

}  // namespace qel

extern "C" const qel_function_entry installed_irq_entry = {0x80000180u, 8, &qel::installed_irq_vector,
                                                           "installed_general_exception_vector"};

extern "C" {

void qel_syscall(uint8_t* ram, recomp_context* ctx, unsigned pc) {
    (void)ram;
    qel::guest_exception(ctx, 8, pc, 0, false);
}

void qel_break(uint8_t* ram, recomp_context* ctx, unsigned pc) {
    (void)ram;
    qel::guest_exception(ctx, 9, pc, 0, false);
}

void qel_trap(recomp_context* ctx, unsigned pc) { qel::guest_exception(ctx, 13, pc, 0, false); }

void qel_overflow(recomp_context* ctx, unsigned pc) { qel::guest_exception(ctx, 12, pc, 0, false); }

void qel_eret(uint8_t* ram, recomp_context* ctx) {
    (void)ram;
    qel::GuestCpu& m = qel::machine_of(ctx);
    m.quiet.armed = 0;
    uint64_t* cp0 = ctx->cp0;
    if (cp0[kCp0Status] & qel::kStatusErl) {
        ctx->pc = static_cast<uint32_t>(cp0[kCp0ErrorEpc]);
        cp0[kCp0Status] &= ~qel::kStatusErl;
    } else {
        ctx->pc = static_cast<uint32_t>(cp0[kCp0Epc]);
        cp0[kCp0Status] &= ~(qel::kStatusExl | qel::kStatusErl);
    }
    // A handler that resumes the fault, or skips up to two words past it, recovered.
    if (m.fault.deadline != 0 && static_cast<uint32_t>(ctx->pc - m.fault.fault_pc) <= 8) {
        m.fault.deadline = 0;
        ++m.fault.recovered;
    }
    ctx->ll_bit = 0;
    ctx->in_delay_slot = 0;
    ctx->branch_pending = 0;
    qel_refresh_status_caches(ctx);
}

}  // extern "C"
