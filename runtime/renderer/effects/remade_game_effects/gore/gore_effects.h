// The effects of the gore record's short-lived records: elemental deaths
// (a puff of flames and embers, frost wisps or a poison cloud), blood
// bursts (one cloud of blood mist along the hit) and blasts (flash, shock
// rings, fireball, flames, smoke, sparks, blood mist, and scorch, cracks and
// blood on the ground). Every record is driven by its birth time against
// the frame's game time; bursts emit once, on the frame they are first seen.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"
#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"

namespace qel::effects {

struct ElementalDeathRec {
    float position[3] = {};
    float strength = 0;
    float birth = 0;            // game time
    std::uint8_t kind = 0;      // 1 fire, 2 ice, 4 poison
    std::uint32_t id = 0;
};

struct GoreBurstRec {
    float position[3] = {};
    float colour[3] = {};    // 0..1
    float direction[3] = {};  // only x and z are used
    float strength = 0;
    float birth = 0;          // game time; its bit pattern also identifies the burst
    std::uint8_t kind = 0;    // 8 blood burst, 10 blast
    std::uint8_t sub_kind = 0;  // what bled or burst
};

// What the effect sources of one frame share: the frame, the decals, the
// gates and the particles spent so far against the budgets.
struct FxSourceContext {
    EffectFrame& fx;
    DecalPool& decals;
    FxGates gates;
    std::uint32_t spent = 0;
    float game_time = 0;      // the scene frame's game time
    std::uint32_t mode = 0;   // the scene's mode word
    int gore_level = 0;       // 0 off
    bool floor_valid = false;  // the scene frame carries a floor height
    float floor = 0;
};

void emit_elemental_deaths(FxSourceContext& ctx, std::span<const ElementalDeathRec> deaths);
void emit_blood_bursts(FxSourceContext& ctx, std::span<const GoreBurstRec> bursts);
void emit_blasts(FxSourceContext& ctx, std::span<const GoreBurstRec> bursts);

// The place hash of a burst (v: the sub-kind for blood bursts, 0xCA12 for
// blasts) and its 64-bit identity in the spawn book.
std::uint32_t burst_place_hash(const float* position, std::uint32_t v);
std::uint64_t burst_key(const GoreBurstRec& b, bool blast);

}  // namespace qel::effects
