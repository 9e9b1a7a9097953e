// The board's diagnostic switches from the start copy of the environment.
#include "runtime/board/board_switches.h"

#include <cstdlib>

#include "runtime/platform/process/start_environment.h"

namespace qel {

BoardSwitches read_board_switches() {
    BoardSwitches s;
    if (const char* v = start_value("QEL_BOOT_ROM")) s.boot_rom = v;
    // Only presence counts for this switch and the next, so a value of 0 still turns them on.
    s.qsn_lockstep = start_value("QEL_QSN_LOCKSTEP") != nullptr;
    s.clock_stats = start_value("QEL_CLOCK_STATS") != nullptr;
    if (const char* v = start_value("QEL_SOAK_DIR")) s.soak_dir = v;
    if (const char* v = start_value("QEL_SOAK_FRAME_EVERY")) {
        const std::uint64_t n = std::strtoull(v, nullptr, 10);
        // Zero or text without leading digits becomes 1, a picture every frame; the field stays 0
        // only when the variable is absent.
        s.soak_frame_every = n == 0 ? 1 : n;
    }
    if (const char* v = start_value("QEL_SOAK_SYSTEM")) {
        s.soak_system_given = true;
        s.soak_system = v;
    }
    return s;
}

}  // namespace qel
