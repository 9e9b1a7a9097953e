// The CPU's diagnostic switches, read in one place from the start copy of
// the environment when the CPU and its run-time records are made.
#pragma once

#include <string>

namespace qel {

struct CpuSwitches {
    bool clock_stats = false;           // QEL_CLOCK_STATS set: the clock's counts at the end
    bool stop_on_guest_fault = false;   // QEL_STOP_ON_GUEST_FAULT set: a guest exception stops the run
    std::string coverage_out;           // QEL_COVERAGE_OUT: file for the executed-code map (empty: none)
    bool stop_on_untranslated = false;  // QEL_STOP_ON_UNTRANSLATED set: no interpreting of unknown code
    bool stop_on_unmapped = false;      // QEL_STOP_ON_UNMAPPED set: an unmapped access stops the run
    bool fast_stats = false;            // QEL_FAST_STATS set: fast-path counts at exit
    bool pc_event_stats = false;        // QEL_PC_EVENT_STATS set: PC event counts at exit
    bool fast_transfer = true;          // QEL_FAST_TRANSFER not beginning with '0'
};

CpuSwitches read_cpu_switches();

}  // namespace qel
