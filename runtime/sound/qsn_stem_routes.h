// Stem routes: the sound classes of the game's sound calls, read from the
// game's own sound directory in guest RAM.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qel {

// Three 4096-bit sets of sound call numbers; bit n of a set is bit n % 64 of
// word n / 64. Written by stems_poll on the run thread and read by the stem
// filters on other threads, each word and `valid` as one atomic unit.
struct QsnStemRoutes {
    std::atomic<bool> valid{false};         // the directory was found and the sets describe it
    std::atomic<uint64_t> music[64] = {};
    std::atomic<uint64_t> narrator[64] = {};
    std::atomic<uint64_t> player_voice[64] = {};
};
// process-wide: the stem routes of the process's one sound board, polled from the guest's RAM
extern QsnStemRoutes qsn_stem_routes;

// Bit n (0-4095) of one of the sets; false for larger n.
bool qsn_route_has(const std::atomic<uint64_t> (&set)[64], unsigned n);

// Reads the sound directory from the guest RAM image (the guest's physical
// memory, `size` bytes) and publishes it in qsn_stem_routes, or marks the
// routes not valid when the directory is absent, busy or out of range. Every
// read is bounded by `size`. Cheap while the directory is unchanged.
void stems_poll(const uint8_t* ram, size_t size);

}  // namespace qel
