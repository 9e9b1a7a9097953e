// The board's diagnostic switches, read in one place from the start copy of
// the environment when the board is made.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct BoardSwitches {
    std::string boot_rom;            // QEL_BOOT_ROM: the boot EPROM image (empty: none)
    bool qsn_lockstep = false;       // QEL_QSN_LOCKSTEP set: the sound board runs in step, not ahead
    bool clock_stats = false;        // QEL_CLOCK_STATS set: the scheduler's counts at the end
    std::string soak_dir;            // QEL_SOAK_DIR: the soak log's folder (empty: no soak log)
    std::uint64_t soak_frame_every = 0;  // QEL_SOAK_FRAME_EVERY: a frame picture every n frames (0: none given)
    bool soak_system_given = false;  // QEL_SOAK_SYSTEM set
    std::string soak_system;         // its windows
};

BoardSwitches read_board_switches();

}  // namespace qel
