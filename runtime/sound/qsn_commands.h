// The game's sound command words as the host sends them: how many argument
// words follow each command word. Shared by the board's command tracker and
// the stem command filter.
#pragma once

#include <cstdint>

namespace qel {

// Argument words that follow a command word, or -1 for a word that is no command.
constexpr int qsn_command_arguments(uint16_t w) {
    if (w < 0x1000) return 2;  // sound call
    if (w >= 0x55E0 && w <= 0x55E3) return 2;
    if (w == 0x55D5) return 4;
    if ((w >= 0x55AA && w <= 0x55B3) || w == 0x55E4) return 1;
    if ((w >= 0x55D2 && w <= 0x55D4) || (w >= 0x55D6 && w <= 0x55DD) || (w >= 0x55E7 && w <= 0x55E9) || w == 0x55EE)
        return 0;
    return -1;
}

}  // namespace qel
