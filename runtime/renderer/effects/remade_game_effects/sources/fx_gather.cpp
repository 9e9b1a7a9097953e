/*
 * Runs one effect frame: it derives the gates once, puts them in a context with the frame's pools
 * and settings, and passes that context through the sources in a fixed order. The sources share
 * the context's spent count, so it is read only after the last of them. Wind and weather come
 * after the event sources, and marks and footprints follow. The lights are kept last, before their
 * count is returned.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"

#include <chrono>
#include <cstdio>

#include "runtime/renderer/effects/remade_game_effects/weather_effects.h"

namespace qel::effects {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Phase 7: the scene wind, the weather and the living air.
void wind_and_weather(FxSourceContext& ctx, const FxGatherInput& in) {
    const FxGates& g = ctx.gates;
    if (!(in.mode == 0x400Bu || in.mode == 0x400Fu) || !g.particles) return;
    // With effects off this still goes on when a weather level is set, so the weather can run
    // alone; the living air is cut off further down.
    if (!g.fx_on && in.weather_level <= 0) return;
    float centre[3];
    weather_centre(in.camera_target, in.view_to_world, centre);
    const float floor = weather_floor(centre, in.floor_valid, in.floor);
    const SceneWind wind = scene_wind_for(in.realm, centre, in.game_time);
    SceneWindState& state = scene_wind_state();
    // Written only on frames that pass the tests above; on others the readers keep the last wind.
    state.dir_x = wind.dir_x;
    state.dir_z = wind.dir_z;
    state.speed = wind.speed;
    state.gust = wind.gust;
    state.live_speed = wind.speed;
    WeatherInput w;
    w.level = in.weather_level;
    w.kind = in.weather_kind;
    w.intensity = in.weather_intensity;
    std::copy(centre, centre + 3, w.centre);
    w.floor = floor;
    w.wind = wind;
    emit_weather(ctx.fx, w);
    if (!g.fx_on) return;
    LivingAirInput air;
    air.amount = in.living_air;
    air.fx_level = in.gates.fx_level;
    air.load_scale = in.gates.load_scale;
    air.realm = in.realm;
    air.level_kind = in.level_kind;
    // The living air has rain and snow of its own, which most realms hold back while the weather
    // runs, so the two do not fall together.
    air.dry = !weather_runs(w);
    std::copy(centre, centre + 3, air.centre);
    air.floor = floor;
    air.wind = wind;
    emit_living_air(ctx.fx, air);
}

}  // namespace

SceneWindState& scene_wind_state() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static SceneWindState state;
    return state;
}

FxGatherResult fx_gather(EffectFrame& fx, DecalPool& decals, FootprintTracker& footprints, const FxGatherInput& in) {
    FxGatherResult out;
    FxSourceContext ctx{fx, decals, fx_gates(in.gates)};
    ctx.game_time = in.game_time;
    ctx.mode = in.mode;
    ctx.gore_level = in.gore_level;
    ctx.floor_valid = in.floor_valid;
    ctx.floor = in.floor;
    // While debugging, one frame in 12 is timed and logged, such as frames 24 and 36.
    const bool timing = fx.debug && fx.frame_counter % 12 == 0;
    auto t0 = Clock::now();
    emit_particle_systems(ctx, in.psys);
    const double psys_ms = timing ? ms_since(t0) : 0;
    t0 = Clock::now();
    // Without services the scan is skipped and emits stays 0.
    if (in.drawable_services != nullptr) out.emits = scan_drawables(ctx, in.drawables, in.drawable_env, *in.drawable_services);
    if (ctx.gates.decal_events && in.test && in.mode == 0x400Fu) {
        lay_test_pattern(ctx, in.test_view, test_floor(in.floor_probes, in.camera_target, in.test_extra_y), in.test_count);
    }
    emit_elemental_deaths(ctx, in.elemental_deaths);
    emit_blood_bursts(ctx, in.bursts);
    emit_blasts(ctx, in.bursts);
    emit_deaths(ctx, in.deaths);
    emit_teleports(ctx, in.teleports);
    if (ctx.gates.fx_on && ctx.gates.particles) emit_traps(ctx, in.traps);
    wind_and_weather(ctx, in);
    const double sources_ms = timing ? ms_since(t0) : 0;
    t0 = Clock::now();
    stamp_pool_marks(ctx, in.battle_marks);
    feed_footprints(ctx, footprints, in.heroes, in.gore_pools);
    const double marks_ms = timing ? ms_since(t0) : 0;
    t0 = Clock::now();
    fx.keep_lights(in.lights);
    const double lights_ms = timing ? ms_since(t0) : 0;
    if (timing) {
        std::fprintf(stderr, "fx: gather ms: psys %.3f sources %.3f marks %.3f lights %.3f\n", psys_ms, sources_ms,
                     marks_ms, lights_ms);
    }
    out.spent = ctx.spent;
    out.lights = fx.light_count;
    return out;
}

}  // namespace qel::effects
