// The CPU's switches keep their variables' names and meanings: presence
// switches are on for any value, the empty one included; the fast transfer
// is off only for a value beginning with '0'.
#include "runtime/cpu/cpu_switches.h"

#include <gtest/gtest.h>

#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

TEST(CpuSwitches, EachVariableSetsItsSwitch) {
    struct Row {
        const char* name;
        // A pointer to member lets one loop set a variable and read the switch that belongs to it,
        // so another presence switch needs just one more row.
        bool CpuSwitches::*field;
    };
    const Row rows[] = {{"QEL_CLOCK_STATS", &CpuSwitches::clock_stats},
                        {"QEL_STOP_ON_GUEST_FAULT", &CpuSwitches::stop_on_guest_fault},
                        {"QEL_STOP_ON_UNTRANSLATED", &CpuSwitches::stop_on_untranslated},
                        {"QEL_STOP_ON_UNMAPPED", &CpuSwitches::stop_on_unmapped},
                        {"QEL_FAST_STATS", &CpuSwitches::fast_stats},
                        {"QEL_PC_EVENT_STATS", &CpuSwitches::pc_event_stats}};
    for (const Row& row : rows) {
        // Unset first, so that a value inherited from the shell running the tests cannot turn the
        // switch on and upset the check that unset means off.
        ScopedStartValue unset(row.name, std::nullopt);
        EXPECT_FALSE(read_cpu_switches().*row.field) << row.name;
        for (const char* value : {"", "0", "1"}) {
            ScopedStartValue set(row.name, value);
            EXPECT_TRUE(read_cpu_switches().*row.field) << row.name << "=" << value;
        }
    }
    {
        ScopedStartValue cov("QEL_COVERAGE_OUT", "/tmp/cov.bin");
        EXPECT_EQ(read_cpu_switches().coverage_out, "/tmp/cov.bin");
    }
    struct Transfer {
        const char* value;
        bool on;
    };
    // A null value stands for an unset variable. "00" and "no" pin the rule to the first
    // character: "00" turns the transfer off, "no" leaves it on.
    for (const Transfer& t : {Transfer{nullptr, true}, Transfer{"", true}, Transfer{"1", true}, Transfer{"0", false},
                              Transfer{"00", false}, Transfer{"no", true}}) {
        // Null becomes nullopt before a string is built, because constructing std::string from a
        // null pointer is undefined.
        ScopedStartValue set("QEL_FAST_TRANSFER", t.value ? std::optional<std::string>(t.value) : std::nullopt);
        EXPECT_EQ(read_cpu_switches().fast_transfer, t.on) << (t.value ? t.value : "unset");
    }
}

}  // namespace
}  // namespace qel
