// PCI configuration spaces of the board's three PCI devices (the system
// controller as host bridge, the Voodoo2 and the IDE controller) and the
// configuration cycles that reach them.
#pragma once

#include <cstdint>

#include "runtime/board/board_ports.h"

namespace qel {

class PciConfig {
public:
    enum Space : unsigned { kNile = 0, kVoodoo = 1, kIde = 2 };

    void reset();
    // A configuration cycle at a PCI configuration address (IDSEL in bits 21-30).
    bool cycle_read(uint32_t address, uint32_t size, uint64_t& value);
    bool cycle_write(uint32_t address, uint32_t size, uint64_t value);
    // Direct access to a space by register offset (the Nile's own window uses
    // space 0 this way).
    bool read(int space, uint32_t offset, uint32_t size, uint64_t& value);
    bool write(int space, uint32_t offset, uint32_t size, uint64_t value);

    uint32_t dword(unsigned space, uint32_t offset) const { return spaces[space][offset / 4]; }
    void set_dword(unsigned space, uint32_t offset, uint32_t v) { spaces[space][offset / 4] = v; }

    uint32_t spaces[3][64] = {};
    uint32_t sdram_target[2] = {};

    // Wiring: the attached IDE controller and graphics device (null when absent)
    // and the decode generation that a move of the graphics window bumps.
    IdePort* ide = nullptr;
    VoodooPort* voodoo = nullptr;
    uint64_t* decode_generation = nullptr;

private:
    bool read_dword(int space, uint32_t reg, uint32_t& value);
    bool write_dword(int space, uint32_t reg, uint32_t data, uint32_t lanes);
    void bump_decode() {
        if (decode_generation) ++*decode_generation;
    }
};

}  // namespace qel
