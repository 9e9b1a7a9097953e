// The board's process-wide device singletons and their wiring to the
// scheduler. One board per process; the assembly (reset, attach, callbacks)
// fills the device slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/board/board_ports.h"
#include "runtime/board/ioasic.h"
#include "runtime/board/marlo_io.h"
#include "runtime/board/pci_config.h"
#include "runtime/board/scheduler.h"
#include "runtime/board/system_controller.h"

namespace qel::board {

struct DecodedWindow {
    uint64_t base;
    uint64_t size;
    uint32_t target;   // PCI: window 0 or 1; chip select: 2 to 8
};

struct DecodeCache {
    uint64_t decoded_generation = ~uint64_t{0};
    DecodedWindow pci[2] = {};
    uint32_t pci_count = 0;
    DecodedWindow cs[7] = {};
    uint32_t cs_count = 0;
    bool voodoo_fast_valid = false;
    uint64_t voodoo_fast_phys_base = 0;
    uint64_t voodoo_fast_phys_end = 0;
    uint32_t voodoo_fast_addr_mask = 0;
    uint32_t voodoo_fast_addr_hi = 0;
    uint32_t voodoo_fast_bar = 0;
};

struct Board {
    Board();

    SystemController nile;
    PciConfig pci;
    MarloIo marlo_io;
    Ioasic ioasic;
    UartPort* uart = nullptr;
    IdePort* ide = nullptr;
    VoodooPort* voodoo = nullptr;
    // The sound board's stored failure text (null without a sound board).
    const std::string* (*sound_failure)() = nullptr;

    std::vector<uint8_t> boot_rom;            // 524,288 bytes once attached
    std::vector<std::string> input_paths;     // files the board read on its own

    DecodeCache decode;
    bool marlo_connected = false;
    void (*connect_marlo)() = nullptr;

    // Host callback slots used by the bus.
    uint16_t (*sio_input)(uint32_t port, void* opaque) = nullptr;
    void* sio_input_opaque = nullptr;
    void (*cpu_wait)(uint32_t cycles, void* opaque) = nullptr;
    void* cpu_wait_opaque = nullptr;
};

// The board, wired to board_scheduler() on first use.
Board& the_board();

// Routing refresh: the UART's output becomes source 4, then lines recompute.
void refresh_routing();

// Turns a board I/O result into the boundary's error text.
bool marlo_result(bool ok);
// Sets the boundary's error from the sound board (empty on success).
bool qsn_result(bool ok);

}  // namespace qel::board
