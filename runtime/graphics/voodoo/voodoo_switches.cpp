// The Voodoo2 device's diagnostic switches from the start copy of the
// environment.
#include "runtime/graphics/voodoo/voodoo_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel::graphics {
namespace {

// Unsigned with a base prefix (0x hex, 0 octal); unset or unreadable gives 0.
std::uint64_t unsigned_switch(const char* name) {
    const char* text = start_value(name);
    if (text == nullptr || *text == '\0') return 0;
    return std::strtoull(text, nullptr, 0);
}

}  // namespace

VoodooSwitches read_voodoo_switches() {
    VoodooSwitches s;
    s.stats_zero_mask = static_cast<std::uint32_t>(unsigned_switch("QEL_VOODOO_STATS_ZERO"));
    s.stats_zero_after = unsigned_switch("QEL_VOODOO_STATS_ZERO_AFTER");
    s.stats_value = static_cast<std::uint32_t>(unsigned_switch("QEL_VOODOO_STATS_VALUE"));
    if (const char* path = start_value("QEL_VOODOO_PROGRESS_FILE")) s.progress_file = path;
    const char* cpu = start_value("QEL_CPU_FRAMES");
    s.cpu_frames = cpu != nullptr && cpu[0] != '\0' && cpu[0] != '0';
    s.soak = start_value("QEL_SOAK_DIR") != nullptr;
    if (const char* path = start_value("QEL_VOODOO_DUMP")) s.dump_path = path;
    return s;
}

}  // namespace qel::graphics
