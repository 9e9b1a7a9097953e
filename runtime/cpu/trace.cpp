// Execution trace: a CSV file per run with a header, instruction rows,
// optional register rows and event rows.
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel {
namespace {

const char* clock_profile_name(const RunOptions& o) {
    if (o.diagnostic_clock) return "DIAGNOSTIC_ONE_CYCLE_PER_INSTRUCTION";
    if (o.drc_hotspots) return "REFERENCE_INTERPRETER_PLUS_DRC_HOTSPOTS_SCHEDULER_PARITY_UNVERIFIED";
    if (o.interpreter_costs) return "REFERENCE_INTERPRETER_INSTRUCTION_COSTS_SCHEDULER_PARITY_UNVERIFIED";
    return "EXTERNAL_CYCLE_SOURCE_REQUIRED";
}

}  // namespace

void GuestCpu::open_trace() {
    // Checked before it is recorded, so a refused path never counts as an output.
    output_guard.validate_output(options.trace_path, "trace");
    output_guard.add_output(options.trace_path, "trace");
    trace_file = open_diagnostic_output(options.trace_path, "trace", OutputMode::replace, &output_guard);
    if (!trace_file) throw std::runtime_error("cannot open trace file " + options.trace_path);
    std::fprintf(trace_file, "# QEL instruction trace; clock=%s; CPU=250000000; system_bus=100000000\n",
                 clock_profile_name(options));
    std::fputs("# I,instructions,cpu_cycles,pc,word,v0,sp,ra,status,cause\n", trace_file);
    if (options.trace_registers)
        std::fputs("# R,instruction,pc,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14,r15,r16,r17,r18,r19,r20,"
                   "r21,r22,r23,r24,r25,r26,r27,r28,r29,r30,r31,hi,lo,fcr31,cp0Count\n",
                   trace_file);
}

void GuestCpu::trace_event(const char* kind, uint32_t pc, uint32_t word, uint64_t value) {
    if (!trace_file) return;
    std::fprintf(trace_file, "E,%llu,%s,%08x,%08x,%016llx\n", static_cast<unsigned long long>(ctx.instructions), kind,
                 pc, word, static_cast<unsigned long long>(value));
}

// The stepping engine calls this after counting the instruction but before its effects, so the
// row's number includes the instruction while the registers are still its inputs.
void GuestCpu::trace_step(uint32_t pc, uint32_t word) {
    if (!trace_file) return;
    // The R row ends in cp0 Count, so the lazily kept clock is settled first, ahead of both rows
    // so that they show the same state.
    if (options.trace_registers) materialize_cpu_clock();
    if (options.trace_instructions)
        std::fprintf(trace_file, "I,%llu,%llu,%08x,%08x,%016llx,%016llx,%016llx,%08x,%08x\n",
                     static_cast<unsigned long long>(ctx.instructions), static_cast<unsigned long long>(ctx.cycles), pc,
                     word, static_cast<unsigned long long>(ctx.gpr[2]), static_cast<unsigned long long>(ctx.gpr[29]),
                     static_cast<unsigned long long>(ctx.gpr[31]), static_cast<uint32_t>(ctx.cp0[kCp0Status]),
                     static_cast<uint32_t>(ctx.cp0[kCp0Cause]));
    if (options.trace_registers) {
        std::fprintf(trace_file, "R,%llu,%08x", static_cast<unsigned long long>(ctx.instructions), pc);
        for (uint64_t r : ctx.gpr) std::fprintf(trace_file, ",%016llx", static_cast<unsigned long long>(r));
        // The mask drops bits 23 and 25 to 31, the condition codes, which are kept apart in fp_cc
        // and merged back here.
        uint32_t fcsr = ctx.fcr31 & 0x017FFFFFu;
        fcsr |= uint32_t{ctx.fp_cc[0] != 0} << 23;
        // Bit 24 is not a condition code, so codes 1 to 7 sit one place higher than code 0
        // suggests: codes 0 and 1 set give 0x02800000.
        for (int i = 1; i < 8; ++i) fcsr |= uint32_t{ctx.fp_cc[i] != 0} << (24 + i);
        std::fprintf(trace_file, ",%016llx,%016llx,%08x,%08x\n", static_cast<unsigned long long>(ctx.hi),
                     static_cast<unsigned long long>(ctx.lo), fcsr, static_cast<uint32_t>(ctx.cp0[kCp0Count]));
    }
}

}  // namespace qel
