// Options and result of one run slice of GuestCpu::run.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// Settings for one run slice. Quiet batching needs several to agree: quiet_arming_allowed also
// requires interpreter_costs, so the defaults alone never arm it.
struct RunOptions {
    uint64_t instruction_budget = 100000;
    bool diagnostic_clock = false;
    bool dispatch_exceptions = false;
    std::string trace_path;
    bool interpreter_costs = false;
    bool drc_hotspots = false;
    bool idle_fast_forward = true;
    bool idle_loop_runner = true;
    bool native_fp_batches = true;
    bool native_matrix_spans = true;
    bool native_arithmetic_prefixes = true;
    bool lazy_cpu_clock = true;
    bool lazy_bus_clock = true;
    bool quiet_instruction_hooks = true;
    uint64_t cycle_budget = 0;
    bool trace_instructions = true;
    bool trace_registers = false;
    bool interpret_untranslated = true;
    // All ones means no stop pc: a 32-bit guest pc, zero-extended, cannot equal it. Any other
    // value keeps quiet batching off for the slice.
    uint64_t stop_pc = ~uint64_t{0};
};

struct RunResult {
    std::string kind;
    std::string message;
    uint32_t pc = 0;
    uint32_t word = 0;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    bool diagnostic_clock = false;
};

}  // namespace qel
