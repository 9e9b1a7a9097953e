// The Voodoo2 device's diagnostic switches, read in one place from the start
// copy of the environment when the device, its scanout or its dump is made.
#pragma once

#include <cstdint>
#include <string>

namespace qel::graphics {

struct VoodooSwitches {
    std::uint32_t stats_zero_mask = 0;   // QEL_VOODOO_STATS_ZERO: mask over fbiPixelsIn..fbiPixelsOut whose reads are overridden
    std::uint64_t stats_zero_after = 0;  // QEL_VOODOO_STATS_ZERO_AFTER: the override applies after this many statistics reads
    std::uint32_t stats_value = 0;       // QEL_VOODOO_STATS_VALUE: the value an overridden read returns
    std::string progress_file;           // QEL_VOODOO_PROGRESS_FILE: a file rewritten with the frame number every 30 frames
    bool cpu_frames = false;             // QEL_CPU_FRAMES not empty nor beginning with "0": a CPU frame for every GPU frame
    bool soak = false;                   // QEL_SOAK_DIR set: a soak run, which takes CPU frames too
    std::string dump_path;               // QEL_VOODOO_DUMP: file of the Voodoo command dump (empty: none)
};

VoodooSwitches read_voodoo_switches();

}  // namespace qel::graphics
