// The machine the checkpoint benchmarks save and load: 8 MiB of guest RAM
// with a byte set every 97 on the reset board, made once per process; and
// the writes a game's frames leave in it between two checkpoints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"

namespace qel::bench {

inline Machine& checkpoint_machine() {
    static Machine* m = [] {
        qel_hardware_reset();
        auto* made = new Machine(8 << 20);
        for (size_t i = 0; i < made->ram.size(); i += 97) made->ram[i] = static_cast<uint8_t>(i);
        return made;
    }();
    return *m;
}

// Writes one byte in each of `pages` pages spread over guest RAM, each time
// another value, as a game frame leaves its writes.
inline void write_pages(Machine& m, int64_t pages, uint8_t value) {
    const size_t count = m.ram.size() / 4096;
    for (int64_t p = 0; p < pages; ++p) m.ram[(size_t(p) * 769 % count) * 4096 + 64] = value;
}

}  // namespace qel::bench
