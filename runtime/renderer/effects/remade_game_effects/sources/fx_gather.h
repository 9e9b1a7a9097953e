// The effect gatherer: once per effect frame it runs every effect source in
// its order over the captured frame (the game's particle systems, the
// drawable emitters, the decal test pattern, the gore record's deaths,
// bursts and blasts, Death, teleports and traps, wind, weather and living
// air, the battle marks and footprints) against the frame's gates and
// budgets, sets the scene wind, and keeps the frame's first 16 lights.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/death_effects.h"
#include "runtime/renderer/effects/remade_game_effects/sources/drawable_scan.h"
#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"
#include "runtime/renderer/effects/remade_game_effects/sources/marks.h"
#include "runtime/renderer/effects/remade_game_effects/sources/psys_effects.h"
#include "runtime/renderer/effects/remade_game_effects/sources/teleport_effects.h"
#include "runtime/renderer/effects/remade_game_effects/trap_effects.h"

namespace qel::effects {

// The scene wind as the other passes read it (process-wide; these values
// until the first effect frame writes them).
struct SceneWindState {
    float dir_x = 0.83f, dir_z = 0.56f, speed = 1.0f;
    float gust = 0.5f;
    float live_speed = 1.0f;
};
SceneWindState& scene_wind_state();

struct FxGatherInput {
    FxGateInput gates;
    float game_time = 0;
    std::uint32_t mode = 0;
    bool floor_valid = false;
    float floor = 0;
    // Phase 2: the game's particle systems.
    PsysFrame psys;
    // Phase 3: drawables (none without services).
    DrawableFrame drawables;
    DrawableEnv drawable_env;
    DrawableServices* drawable_services = nullptr;
    // Phase 4: the test pattern (with the runtime's test flag).
    bool test = false;
    std::uint32_t test_count = 1;
    TestView test_view;
    std::span<const FloorProbe> floor_probes;
    float test_extra_y = 0;  // the test hook fx_test_floor
    // Phase 5: the gore record.
    int gore_level = 0;
    std::span<const ElementalDeathRec> elemental_deaths;
    std::span<const GoreBurstRec> bursts;
    // Phase 6: the trackers.
    std::span<const DeathActorRec> deaths;
    std::span<const TeleportSiteRec> teleports;
    std::span<const TrapEmitterRec> traps;
    // Phase 7: wind, weather and living air.
    int realm = -1;  // scene_realm
    int level_kind = 0;
    float camera_target[3] = {};
    float view_to_world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    int weather_level = 0;
    int weather_kind = 0;
    float weather_intensity = 0;
    float living_air = 1;
    // Phase 8: marks.
    std::span<const GorePoolRec> battle_marks;
    std::span<const GorePoolRec> gore_pools;
    std::span<const HeroSighting> heroes;
    // Phase 9: the frame's dynamic lights.
    std::vector<EffectFrame::Light> lights;
};

struct FxGatherResult {
    std::uint32_t spent = 0;  // particles of the budgeted sources
    std::uint32_t lights = 0;
    std::uint32_t emits = 0;  // drawable emitter calls
};

FxGatherResult fx_gather(EffectFrame& fx, DecalPool& decals, FootprintTracker& footprints, const FxGatherInput& in);

}  // namespace qel::effects
