// The board's process-wide device singletons and their wiring to the
// scheduler. One board per process.
#pragma once

#include "runtime/board/scheduler.h"
#include "runtime/board/system_controller.h"

namespace qel::board {

struct Board {
    SystemController nile;
    // The UART's interrupt output as the routing refresh reads it.
    bool (*uart_irq)() = nullptr;
};

// The board, wired to board_scheduler() on first use.
Board& the_board();

// Routing refresh: the UART's output becomes source 4, then lines recompute.
void refresh_routing();

}  // namespace qel::board
