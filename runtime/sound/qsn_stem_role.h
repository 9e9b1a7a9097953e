// Stem roles: which part of the board's output a shadow board renders.
#pragma once

#include <cstdint>

namespace qel {

// One requested stem. Any other byte value is accepted and keeps every sound.
enum class StemRole : uint8_t {
    unfiltered = 0,  // every sound; its filter only writes the command log
    music = 1,       // sound calls of the music class
    voice = 2,       // sound calls of the narrator and player-voice classes
    rest = 3,        // sound calls of no class
};

}  // namespace qel
