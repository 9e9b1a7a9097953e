// The options of the effect runtime (its logs, the decal test pattern, the
// test time step and the boost), the size of the particle pool for the
// effect and weather levels, the decal pool's capacity, and the chimney
// smoke switch.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

namespace qel::effects {

// The effect runtime's switches (effects_switches.h) and its test hooks
// (test_hooks.h).
struct FxOptions : FxSwitches {
    bool test = false;             // the decal test pattern is laid ...
    std::uint32_t test_count = 1;  // ... this many times, 1..64
    float test_step = 0;           // the test clock step per frame, 0..0.05
    float test_y = 0;              // added to the test pattern's floor
};
FxOptions read_fx_options(const EnvReader& env);

struct FxPoolPlan {
    bool gpu = false;        // a GPU effects object is made
    std::uint32_t pool = 0;  // particles in the pool
    bool particles = false;
    bool decals = false;
    std::uint32_t decal_capacity = 64;  // 192 at decals level 2 (64 when the GPU object fails)
};
// What the renderer's effect, decal and weather levels (0..2), its chimney
// smoke switch and exact-colour mode ask of the GPU effects.
FxPoolPlan plan_fx_pool(int fx_level, int decals_level, int weather_level, bool chimney, bool exact);

// Chimney smoke: the switch that turns it off (FxSwitches::chimney_off)
// holds for the rest of the process (read on first use); otherwise the
// renderer's option decides.
bool fx_chimney(bool renderer_option, const EnvReader& env);

}  // namespace qel::effects
