// Timing diagnostics of the board clock.
#pragma once

#include <cstdint>

#include "runtime/board/scheduler.h"

namespace qel {

// The scheduler statistics report ("CLOCK ..." lines) on standard error.
void print_clock_stats(const ClockStats& stats);

// Extra cycles the hotspot clock profile charges at four guest polling
// points: 250 for the exact (pc, word) pairs, else 0.
uint32_t mame_tolvank_hotspot_cycles(uint32_t pc, uint32_t word);

}  // namespace qel

extern "C" {
// Copies the graphics device's diagnostic state into `record` after a full
// synchronisation; false without a device or record.
bool qel_hardware_video_diagnostics(void* record);
}
