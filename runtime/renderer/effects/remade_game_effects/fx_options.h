// The options of the effect runtime (its logs, the decal test pattern, the
// test time step and the boost), the size of the particle pool for the
// effect and weather levels, the decal pool's capacity, and the chimney
// smoke switch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qel::effects {

// Reads one environment variable; none when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char*)>;
EnvReader process_env();

struct FxOptions {
    bool debug = false;  // QEL_SCENE_FX_DEBUG present
    bool names = false;  // QEL_SCENE_FX_NAMES present
    bool test = false;   // QEL_SCENE_FX_TEST present
    std::uint32_t test_count = 1;  // its value, 1..64
    float test_step = 0;  // QEL_SCENE_FX_TEST_DT, 0..0.05
    float boost = 1;      // QEL_SCENE_FX_BOOST, 0..100
    bool no_replace = false;  // QEL_SCENE_FX_NOREPLACE present: replaced draws are drawn all the same
    float test_y = 0;         // QEL_SCENE_FX_TEST_Y: added to the test pattern's floor
    float living_air = 1;     // QEL_SCENE_LIVING_AIR: the living-air amount (living_air_amount)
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

// Chimney smoke: QEL_SCENE_CHIMNEY_SMOKE read as the integer 0 switches it
// off for the rest of the process (read on first use); otherwise the
// renderer's option decides.
bool fx_chimney(bool renderer_option, const EnvReader& env);
// Whether the variable switches chimney smoke off (it reads as the integer 0).
bool chimney_switched_off(const EnvReader& env);

}  // namespace qel::effects
