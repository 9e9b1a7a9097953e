// Step hooks of the hero-profile and console-save features, called by the
// guest CPU's step at fixed guest program points.
#pragma once

#include <cstdint>

struct recomp_context;

namespace qel {
namespace console {
struct Ram {
    uint8_t* begin;
    uint64_t size;
};
void step(recomp_context* ctx, Ram ram, uint32_t pc, uint32_t word);
}  // namespace console

namespace profile_play {
void step(recomp_context* ctx, console::Ram ram, uint32_t pc, uint32_t word);
// Called right after a player's seat record moved from one seat to another.
extern void (*on_move)(int from, int to);
}  // namespace profile_play
}  // namespace qel

extern bool qel_console_gold_health;
extern bool qel_console_save_armed;
