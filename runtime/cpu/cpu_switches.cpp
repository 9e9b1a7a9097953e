// The CPU's diagnostic switches from the start copy of the environment.
#include "runtime/cpu/cpu_switches.h"

#include "runtime/cpu/memory/unmapped_accesses.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {

CpuSwitches read_cpu_switches() {
    // A switch counts as given as soon as its name has a value, whatever that value is, so
    // QEL_CLOCK_STATS=0 also turns its switch on.
    auto given = [](const char* name) { return start_value(name) != nullptr; };
    CpuSwitches s;
    s.clock_stats = given("QEL_CLOCK_STATS");
    s.stop_on_guest_fault = given("QEL_STOP_ON_GUEST_FAULT");
    if (const char* v = start_value("QEL_COVERAGE_OUT")) s.coverage_out = v;
    s.stop_on_untranslated = given("QEL_STOP_ON_UNTRANSLATED");
    s.stop_on_unmapped = UnmappedAccesses::stop_requested(start_value("QEL_STOP_ON_UNMAPPED"));
    s.fast_stats = given("QEL_FAST_STATS");
    s.pc_event_stats = given("QEL_PC_EVENT_STATS");
    const char* transfer = start_value("QEL_FAST_TRANSFER");
    // Only the first character decides: unset or "1" leaves the fast transfer on, "0" and "01"
    // both turn it off.
    s.fast_transfer = !(transfer != nullptr && transfer[0] == '0');
    return s;
}

}  // namespace qel
