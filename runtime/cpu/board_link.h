// The board as the guest CPU runtime reaches it: physical accesses outside
// guest RAM, the next device deadline and the advance of board time. The
// machine installs the board's link; the CPU runtime names no device.
#pragma once

#include <cstdint>

namespace qel {

struct BoardLink {
    // False on failure; last_error tells why and last_access_unmapped whether
    // no device decoded the address.
    bool (*read)(uint64_t physical, uint32_t width, uint64_t* value);
    bool (*write)(uint64_t physical, uint32_t width, uint64_t value);
    const char* (*last_error)();
    bool (*last_access_unmapped)();
    // Bus ticks before any device has an event (all ones: none has one).
    uint64_t (*quiet_bus_ticks)();
    // Advances board time; false after a device failure.
    bool (*advance_checked)(uint64_t ticks);
};

// A CPU without a board: nothing is mapped, no device waits, time passes freely.
extern const BoardLink kNoBoard;

}  // namespace qel

extern "C" {
// Where the board keeps the six CPU interrupt lines (bits 0-5); null while no
// board exists. The board sets it when it is created.
// process-wide: read by the generated code, which takes no run
extern const uint8_t* qel_cpu_interrupt_source;
}
