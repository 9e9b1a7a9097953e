// Step hooks of the hero-profile and console-save features, called by the
// guest CPU's step at fixed guest program points. A hook may change the
// guest registers; it returns the guest pc where execution must go on
// instead of the instruction (the caller transfers there), or 0 to let the
// instruction run. The hooks read the context's 32 general registers, which
// lead the record (64-bit each, 32-bit values sign-extended).
#pragma once

#include <cstdint>

struct recomp_context;

namespace qel {
namespace console {
struct Ram {
    uint8_t* begin;
    uint64_t size;
};
uint32_t step(recomp_context* ctx, Ram ram, uint32_t pc, uint32_t word);
}  // namespace console

namespace profile_play {
uint32_t step(recomp_context* ctx, console::Ram ram, uint32_t pc, uint32_t word);
// Called right after a player's seat record moved from one seat to another.
extern void (*on_move)(int from, int to);
}  // namespace profile_play
}  // namespace qel

extern bool qel_console_gold_health;
extern bool qel_console_save_armed;
