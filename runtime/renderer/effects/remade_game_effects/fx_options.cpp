#include "runtime/renderer/effects/remade_game_effects/fx_options.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::effects {

EnvReader process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = qel::start_value(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
}

FxOptions read_fx_options(const EnvReader& env) {
    FxOptions o;
    o.debug = env("QEL_SCENE_FX_DEBUG").has_value();
    o.names = env("QEL_SCENE_FX_NAMES").has_value();
    o.no_replace = env("QEL_SCENE_FX_NOREPLACE").has_value();
    if (const auto t = env("QEL_SCENE_FX_TEST")) {
        o.test = true;
        o.test_count = static_cast<std::uint32_t>(std::clamp(std::atoi(t->c_str()), 1, 64));
    }
    if (const auto dt = env("QEL_SCENE_FX_TEST_DT")) o.test_step = std::clamp(std::strtof(dt->c_str(), nullptr), 0.0f, 0.05f);
    if (const auto b = env("QEL_SCENE_FX_BOOST")) o.boost = std::clamp(std::strtof(b->c_str(), nullptr), 0.0f, 100.0f);
    if (const auto y = env("QEL_SCENE_FX_TEST_Y")) o.test_y = std::strtof(y->c_str(), nullptr);
    const auto air = env("QEL_SCENE_LIVING_AIR");
    o.living_air = living_air_amount(air ? air->c_str() : nullptr);
    return o;
}

FxPoolPlan plan_fx_pool(int fx_level, int decals_level, int weather_level, bool chimney, bool exact) {
    FxPoolPlan p;
    p.decal_capacity = decals_level == 2 ? 192 : 64;
    if (exact || (fx_level == 0 && decals_level == 0 && !chimney && weather_level == 0)) return p;
    p.gpu = true;
    p.decals = decals_level != 0;
    p.particles = true;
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

bool chimney_switched_off(const EnvReader& env) {
    const auto v = env("QEL_SCENE_CHIMNEY_SMOKE");
    if (!v) return false;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    return end != v->c_str() && n == 0;
}

bool fx_chimney(bool renderer_option, const EnvReader& env) {
    static const bool off = chimney_switched_off(env);
    return !off && renderer_option;
}

}  // namespace qel::effects
