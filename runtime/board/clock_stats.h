// Timing diagnostics of the board clock.
#pragma once

#include <cstdint>

#include "runtime/board/scheduler.h"
#include "runtime/sound/qsn2.h"

namespace qel {

// The scheduler statistics report ("CLOCK ..." lines) on standard error.
void print_clock_stats(const ClockStats& stats);

// The sound board's block of the report ("QSN ..." lines): the run-ahead
// switch, the chip-select 6 counters of `clock` and the board's counters.
void print_qsn_stats(bool run_ahead, const ClockStats& clock, const Qsn2::Stats& board);

// The whole report at exit, with the sound board's block when a board is
// attached or the last one's counters were kept; nothing unless switched on.
void print_board_clock_report();

// Prints the whole report once when the process exits; the board's start-up
// calls it when QEL_CLOCK_STATS is set.
void arm_clock_stats_report();

}  // namespace qel

extern "C" {
// Copies the graphics device's diagnostic state into `record` after a full
// synchronisation; false without a device or record.
bool qel_hardware_video_diagnostics(void* record);
}
