// The CPU options of a run's slices.
#include "runtime/app/run/start/slice_options.h"

#include "runtime/app/start/command_line.h"

namespace qel {

// Copies the command line's CPU switches one by one into a fresh RunOptions. A field not assigned
// here keeps that struct's default, so a new switch reaches the slices only once it has its own
// line.
RunOptions slice_options_from(const CommandLineOptions& o) {
    RunOptions r;
    r.instruction_budget = o.instruction_budget;
    r.diagnostic_clock = o.diagnostic_clock;
    r.dispatch_exceptions = o.dispatch_exceptions;
    r.trace_path = o.trace_file;
    r.interpreter_costs = o.interpreter_costs;
    r.drc_hotspots = o.drc_hotspots;
    r.idle_fast_forward = o.idle_fast_forward;
    r.idle_loop_runner = o.idle_loop_runner;
    r.native_arithmetic_prefixes = o.native_arithmetic_prefixes;
    r.lazy_cpu_clock = o.lazy_cpu_clock;
    // The two sides carry different names here: the quiet bus batching switch drives the lazy bus
    // clock.
    r.lazy_bus_clock = o.quiet_bus_batching;
    r.quiet_instruction_hooks = o.quiet_instruction_hooks;
    r.cycle_budget = 0;   // the run context's cycle limit sets each slice's budget
    r.trace_instructions = o.trace_every_instruction;
    r.trace_registers = o.trace_registers;
    r.stop_pc = o.stop_before_pc;
    return r;
}

}  // namespace qel
