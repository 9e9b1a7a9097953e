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

// Whether the instruction word at a hooked pc is the game's own. A hook acts
// only on the game's word; the first time another word is seen at a pc it
// says so once on standard output ("Game hooks: ...").
bool game_word(uint32_t pc, uint32_t word, uint32_t expected);
// Forgets which pcs were reported (tests only).
void forget_reported_words();

namespace profile_play {
uint32_t step(recomp_context* ctx, console::Ram ram, uint32_t pc, uint32_t word);
// Called right after a player's seat record moved from one seat to another.
// process-wide: the game hooks' flags, read by the guest CPU's step, which takes no run
extern void (*on_move)(int from, int to);
}  // namespace profile_play
}  // namespace qel

// The guest pcs where the hooks act. A translated game must keep the blocks
// holding them on the slow step path (translated/game_hook_pcs.txt lists
// them), or the hooks never see those instructions.
inline constexpr uint32_t kProfileHookPcs[15] = {
    0x80017248, 0x800201F8, 0x80020DD8, 0x80020F3C, 0x80048B3C, 0x80048BA8, 0x80048C80, 0x8006594C,
    0x80066048, 0x80021048, 0x800838F0, 0x80083C44, 0x800853A4, 0x80085768, 0x80085A80,
};
inline constexpr uint32_t kConsoleHookPcs[3] = {0x80020280, 0x8001841C, 0x8002115C};

// process-wide: the game hooks' flags, read by the guest CPU's step, which takes no run
extern bool qel_console_gold_health;
extern bool qel_console_save_armed;
