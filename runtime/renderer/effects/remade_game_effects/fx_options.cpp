/*
 * Gathers the runtime options from the switches and test hooks, and sizes the particle pool from
 * the quality levels.
 */
#include "runtime/renderer/effects/remade_game_effects/fx_options.h"

#include <algorithm>

#include "runtime/platform/process/test_hooks.h"

namespace qel::effects {

FxOptions read_fx_options(const EnvReader& env) {
    FxOptions o;
    // Assigns only the FxSwitches base part, leaving the test fields at their defaults.
    static_cast<FxSwitches&>(o) = FxSwitches::read(env);
    const TestHooks& hooks = test_hooks();
    if (hooks.fx_test_pattern) {
        o.test = true;
        o.test_count = static_cast<std::uint32_t>(std::clamp(*hooks.fx_test_pattern, 1, 64));
    }
    o.test_step = std::clamp(float(hooks.fx_test_step), 0.0f, 0.05f);
    o.test_y = hooks.fx_test_floor;
    return o;
}

FxPoolPlan plan_fx_pool(int fx_level, int decals_level, int weather_level, bool chimney, bool exact) {
    FxPoolPlan p;
    p.decal_capacity = decals_level == 2 ? 192 : 64;
    if (exact || (fx_level == 0 && decals_level == 0 && !chimney && weather_level == 0)) return p;
    p.gpu = true;
    p.decals = decals_level != 0;
    p.particles = true;
    // The higher demand decides: effects 0 with weather 1 still gets 12288. In the last branch
    // only decals or chimney smoke are left, and particles run just for the smoke.
    if (fx_level >= 2 || weather_level >= 2) {
        p.pool = 24576;
    } else if (fx_level == 1 || weather_level == 1) {
        p.pool = 12288;
    } else {
        p.pool = 2048;
        p.particles = chimney;
    }
    return p;
}

bool fx_chimney(bool renderer_option, const EnvReader& env) {
    // The static keeps the first call's answer, so a different env passed later has no effect.
    static const bool off = FxSwitches::read(env).chimney_off;
    return !off && renderer_option;
}

}  // namespace qel::effects
