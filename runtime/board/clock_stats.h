// Timing diagnostics of the board clock.
#pragma once

#include <cstdint>

#include "runtime/board/scheduler.h"

namespace qel {

// The scheduler statistics report ("CLOCK ..." lines) on standard error.
void print_clock_stats(const ClockStats& stats);

}  // namespace qel

extern "C" {
// Copies the graphics device's diagnostic state into `record` after a full
// synchronisation; false without a device or record.
bool qel_hardware_video_diagnostics(void* record);
}
