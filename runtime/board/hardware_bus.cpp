// The hardware boundary before the board's devices are assembled: every
// physical access outside RAM is unmapped, and no device has an event.
#include "runtime/board/hardware.h"

#include <string>

#include "runtime/board/board_error.h"
#include "runtime/board/board.h"
#include "runtime/board/scheduler.h"

namespace qel::board {
LastError& last_error() {
    static LastError* e = new LastError();
    return *e;
}
}  // namespace qel::board

namespace {
bool unmapped(uint64_t, uint32_t) {
    qel::board::last_error().unmapped = true;
    qel::board::set_error("unmapped physical read (no VRC5074 SDRAM, chip-select or PCI window decodes it)");
    return false;
}
}  // namespace

extern "C" {

bool qel_hardware_read(uint64_t physical, uint32_t width, uint64_t* value) {
    if (value) *value = 0;
    return unmapped(physical, width);
}

bool qel_hardware_write(uint64_t physical, uint32_t width, uint64_t) { return unmapped(physical, width); }

const char* qel_hardware_last_error(void) { return qel::board::last_error().text; }

bool qel_hardware_last_access_unmapped(void) { return qel::board::last_error().unmapped; }

uint64_t qel_hardware_quiet_bus_ticks(void) {
    qel::board::the_board();
    return qel::board_scheduler().quiet_bus_ticks();
}

bool qel_hardware_advance_checked(uint64_t ticks) {
    qel::board::the_board();
    return qel::board_scheduler().advance_checked(ticks);
}

uint32_t qel_cpu_interrupt_lines(void) { return qel::board_interrupt_lines(); }

}  // extern "C"

namespace qel {
uint32_t board_interrupt_lines() { return qel::board::the_board().nile.lines(); }
}  // namespace qel
