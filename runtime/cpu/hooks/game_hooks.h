// Game hooks of the step: host features that act on the unchanged game
// program at fixed guest pcs, only when the instruction word there is the
// expected one. The step calls them in a fixed order before (and the analog
// hooks after) every slow-path instruction.
#pragma once

#include <cstdint>
#include <iterator>

#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/hooks/game_rate.h"
#include "runtime/profile/profile_hooks.h"

// Flags the play session sets between slices.
// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
extern bool qel_cheat_unlock_characters;   // character-unlock cheat
extern bool qel_profile_hooks;             // hero-profile hooks (off during attract demos)

namespace qel {

class GuestCpu;

// -1, or the code-character row whose HUD name the game's next name-drawing
// call gets.
// process-wide: the game hooks' flags and state, which the generated code's hooks reach without a run
extern int32_t g_code_name_pending;

// Guest RAM as the hooks see it: every access is bounds-checked against the
// size; a read outside gives 0 and a write outside is skipped.
struct HookRam {
    uint8_t* base;
    uint64_t size;

    bool holds(uint64_t physical, uint64_t bytes) const { return physical <= size && bytes <= size - physical; }
    uint32_t read32(uint64_t physical) const;
    int16_t read16s(uint64_t physical) const;
    uint8_t read8(uint64_t physical) const;
    float read_float(uint64_t physical) const;
    void write32(uint64_t physical, uint32_t value) const;
    void write_float(uint64_t physical, float value) const;
};

// Guest physical address of a kseg0/kseg1 address: the top three bits cleared.
inline uint32_t hook_physical(uint64_t guest) { return static_cast<uint32_t>(guest) & 0x1FFFFFFFu; }

// The hook groups, in the order the step runs them.
void code_characters_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word, bool before_cheats);
void cheat_hooks_step(recomp_context* ctx, uint32_t pc, uint32_t word);
void code_name_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word);
// The instruction words at which code_name_step and analog_hooks_step act;
// the step calls them only for these.
namespace hook_words {
constexpr uint32_t kNameLookupCall = 0x0C0131C4u;     // jal: look up the name of character id v0
constexpr uint32_t kNameLookupReturn = 0x8FBF0054u;   // lw ra, 0x54(sp): the lookup returned
constexpr uint32_t kNameDrawCall = 0x0C013007u;       // jal: draw the name
constexpr uint32_t kAnalogMovement = 0x8FBF0030u;     // lw ra, 0x30(sp) of the movement routine
constexpr uint32_t kAnalogLocomotion = 0x27BDFFA8u;   // addiu sp, sp, -0x58 of the animation routine
}  // namespace hook_words
inline bool code_name_word(uint32_t word) {
    using namespace hook_words;
    return word == kNameLookupCall || word == kNameLookupReturn || word == kNameDrawCall;
}
void game_rate_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word);
// Extra cycles the hotspot clock profile charges at four guest polling
// points: 250 for the exact (pc, word) pairs, else 0.
uint32_t tolvank_hotspot_cycles(uint32_t pc, uint32_t word);
// After the step; exact kseg0 pcs.
void analog_hooks_step(GuestCpu& m, recomp_context* ctx, uint32_t pc, uint32_t word);
inline bool analog_hook_word(uint32_t word) {
    return word == hook_words::kAnalogMovement || word == hook_words::kAnalogLocomotion;
}

// A quick filter over those words: false means none of them; true means
// maybe (one bit per bucket of a word hash).
namespace hook_words {
constexpr uint32_t kWords[] = {kNameLookupCall, kNameLookupReturn, kNameDrawCall, kAnalogMovement, kAnalogLocomotion};
constexpr unsigned bucket(uint32_t word) { return (word * 0x9E3779B1u) >> 20; }
struct Bits {
    uint64_t w[64] = {};
    constexpr Bits() {
        for (uint32_t word : kWords) w[bucket(word) >> 6] |= uint64_t{1} << (bucket(word) & 63);
    }
};
inline constexpr Bits kBits{};
}  // namespace hook_words
inline bool hook_word_candidate(uint32_t word) {
    const unsigned b = hook_words::bucket(word);
    return (hook_words::kBits.w[b >> 6] >> (b & 63)) & 1;
}

// The guest pcs (kseg0 view) where the step's own hook groups act: the
// character-unlock cheat, the code characters, their HUD names, the 60 Hz
// game rate and the analog movement.
inline constexpr uint32_t kStepHookPcs[17] = {
    0x800841A4, 0x8008427C, 0x80084174, 0x8008425C, 0x8008418C, 0x80022578, 0x8001D7E0, 0x80083338, 0x80083340,
    0x8004C834, 0x80076514, 0x8003480C, 0x80034814, 0x80034FB0, 0x80034FB8, 0x80019A74, 0x8006F820,
};

// Whether a hook of the step may act at pc (either kseg0 or its kseg1
// mirror): one of kStepHookPcs, kProfileHookPcs or kConsoleHookPcs. The
// interpreter's plain runs, which leave the hooks out, give these pcs the
// full step, so a hook group may be on while everything else runs plain.
namespace hook_pcs {
constexpr unsigned bucket(uint32_t pc) { return (((pc & ~0x20000000u) >> 2) * 0x9E3779B1u) >> 20; }
struct Table {
    uint64_t bits[64] = {};
    uint32_t pcs[std::size(kStepHookPcs) + std::size(kProfileHookPcs) + std::size(kConsoleHookPcs)] = {};
    constexpr Table() {
        unsigned n = 0;
        for (uint32_t pc : kStepHookPcs) pcs[n++] = pc;
        for (uint32_t pc : kProfileHookPcs) pcs[n++] = pc;
        for (uint32_t pc : kConsoleHookPcs) pcs[n++] = pc;
        for (uint32_t pc : pcs) bits[bucket(pc) >> 6] |= uint64_t{1} << (bucket(pc) & 63);
    }
};
inline constexpr Table kTable{};
}  // namespace hook_pcs
// Whether a hook group of the play session is on.
inline bool step_hook_groups_on() {
    return (qel_code_characters | qel_cheat_unlock_characters | qel_profile_hooks | qel_console_gold_health |
            qel_console_save_armed | qel_game_rate_60) != 0;
}

constexpr bool game_hook_pc(uint32_t pc) {
    const unsigned b = hook_pcs::bucket(pc);
    if (((hook_pcs::kTable.bits[b >> 6] >> (b & 63)) & 1) == 0) return false;
    for (uint32_t hooked : hook_pcs::kTable.pcs)
        if (hooked == (pc & ~0x20000000u)) return true;
    return false;
}

}  // namespace qel
