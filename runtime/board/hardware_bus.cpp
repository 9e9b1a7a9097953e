// The hardware boundary before the board's devices are assembled: every
// physical access outside RAM is unmapped, and no device has an event.
#include "runtime/board/hardware.h"

#include <string>

namespace {
std::string last_error;
bool last_unmapped = false;

bool unmapped(uint64_t physical, uint32_t width) {
    last_unmapped = true;
    last_error = "no device decodes physical address";
    return false;
}
}  // namespace

extern "C" {

bool qel_hardware_read(uint64_t physical, uint32_t width, uint64_t* value) {
    if (value) *value = 0;
    return unmapped(physical, width);
}

bool qel_hardware_write(uint64_t physical, uint32_t width, uint64_t) { return unmapped(physical, width); }

const char* qel_hardware_last_error(void) { return last_error.c_str(); }

bool qel_hardware_last_access_unmapped(void) { return last_unmapped; }

uint64_t qel_hardware_quiet_bus_ticks(void) { return ~uint64_t{0}; }

bool qel_hardware_advance_checked(uint64_t) { return true; }

uint32_t qel_cpu_interrupt_lines(void) { return qel::board_interrupt_lines(); }

}  // extern "C"

namespace qel {
uint32_t board_interrupt_lines() { return 0; }
}  // namespace qel
