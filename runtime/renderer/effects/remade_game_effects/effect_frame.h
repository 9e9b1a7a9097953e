// The effect frame: once per rendered scene frame it advances the effect
// clock (detecting restarts when time jumps), ages the decals, forgets stale
// emitter bookkeeping and opens this frame's list of spawn groups; the frame
// gates say which effect sources may emit and how many particles they may
// request together.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"
#include "runtime/renderer/effects/remade_game_effects/footprints.h"
#include "runtime/renderer/effects/remade_game_effects/fx_group.h"
#include "runtime/renderer/effects/remade_game_effects/spawn_book.h"

namespace qel::effects {

// What the effect frame reads of the captured scene frame.
struct FxFrameInput {
    float game_time = 0;             // seconds
    std::uint64_t gore_epoch = 0;    // the gore record's epoch key
};

// What every effect source of a frame may do.
struct FxGates {
    bool fx_on = false;         // GPU effects level not 0
    bool high = false;          // level 2 or more
    bool particles = false;     // the particle system takes groups
    bool decal_events = false;  // decal requests are taken
    float scale = 1;            // load scale * boost
    std::uint32_t budget = 0;        // particles of the particle-system and drawable sources
    std::uint32_t burst_budget = 0;  // the allowance some sources add to it
};

struct FxGateInput {
    int fx_level = 0;              // the GPU effects level
    bool has_particles = false;    // the GPU effects have a particle system
    bool chimney_allowed = false;  // chimney smoke allowed with effects off
    int decals_level = 0;
    bool has_decals = false;       // the GPU effects have decals
    std::uint32_t mode = 0;        // the scene's mode word
    float load_scale = 1;
    float boost = 1;
};

FxGates fx_gates(const FxGateInput& in);

class EffectFrame {
public:
    static constexpr std::size_t kMaxGroups = 1024;
    static constexpr std::size_t kMaxLights = 16;

    struct FireSight {
        float first_time = 0;
        std::uint32_t frame = 0;
    };
    struct Light {
        float pos_range[4] = {};
        float colour_intensity[4] = {};
    };

    // Opens a frame at the scene's game time (before the sources gather):
    // the clock and restart, the decal ageing and epoch change, the spawn
    // book's pruning, and the per-frame lists emptied.
    void begin(const FxFrameInput& in, DecalPool& decals, FootprintTracker& footprints);

    // Appends one spawn group (pos, vel, colour: three floats each); none
    // for count 0 or once the frame holds 1,024 groups.
    void group(FxKind kind, const float* pos, float radius, const float* vel, float spread, const float* colour,
               float heat, float size, float life, float opacity, std::uint32_t count, std::uint32_t seed);

    // Keeps the first 16 of the frame's dynamic lights for effect shading.
    void keep_lights(const std::vector<Light>& lights);

    FxSpawnBook spawn_book;
    std::vector<FxGroup> groups;
    std::unordered_set<std::uint64_t> pool_marks;  // battle-mark pools already stamped
    std::uint64_t scene_state = 0;                 // the gore epoch key seen last
    std::uint32_t frame_counter = 0;
    std::uint32_t spawned = 0;
    std::uint32_t light_count = 0;
    float last_time = -1e9f;
    float dt = 0;
    float now = 0;
    bool clear_request = true;  // a restart: the particles are cleared
    float test_step = 0;        // the test time step per frame
    bool debug = false;         // the effect log
    bool names = false;         // the texture names log
    std::unordered_set<std::uint32_t> names_printed;  // texture ids the names log has printed
    std::unordered_set<std::uint64_t> replaced;  // (object id << 8) | part index
    std::unordered_map<std::uint64_t, FireSight> fire_takeover;
    Light effect_lights[kMaxLights];
};

}  // namespace qel::effects
