/*
 * Computes the frame's particle allowances and opens the frame in which effect sources queue spawn
 * groups. begin() has to run before the sources: it moves the clock, decides whether the particles
 * restart and empties the lists that group() then fills. The decal pool and footprint tracker are
 * passed in by the caller and reset here together with the frame's own books.
 */
#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

FxGates fx_gates(const FxGateInput& in) {
    FxGates g;
    g.fx_on = in.fx_level != 0;
    g.high = in.fx_level >= 2;
    g.particles = in.has_particles && (g.fx_on || in.chimney_allowed);
    g.decal_events = in.decals_level != 0 && in.has_decals && in.mode == 0x400Fu;
    g.scale = in.load_scale * in.boost;
    // Converting a negative float to unsigned is undefined, so zero, negative and NaN products
    // become 0. At level 2 with a scale of 0.75 the two budgets are 720 and 240.
    const auto trunc = [](float v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; };
    g.budget = trunc((g.high ? 960.0f : 320.0f) * g.scale);
    g.burst_budget = trunc((g.high ? 320.0f : 128.0f) * g.scale);
    return g;
}

void EffectFrame::begin(const FxFrameInput& in, DecalPool& decals, FootprintTracker& footprints) {
    frame_counter += 1;
    const float t = in.game_time + static_cast<float>(frame_counter) * test_step;
    spawned = 0;
    dt = 0;
    clear_request = false;
    if (last_time > -1e8f) {
        const float d = t - last_time;
        // A step back of up to 1 s is no restart: the clamp turns it into dt 0, just as a 0.3 s
        // hitch becomes 0.05.
        if (d < -1 || d > 2) {
            clear_request = true;
            spawn_book.clear();
            footprints.clear();
            pool_marks.clear();
        } else {
            dt = std::clamp(d, 0.0f, 0.05f);
        }
    } else {
        clear_request = true;
    }
    if (in.gore_epoch != scene_state) {
        scene_state = in.gore_epoch;
        decals.clear();
        pool_marks.clear();
        footprints.clear();
    }
    last_time = t;
    now = t;
    decals.age(t);
    spawn_book.prune(frame_counter, 240);
    groups.clear();
    replaced.clear();
    if (clear_request) {
        fire_takeover.clear();
    } else if (fire_takeover.size() > 256) {
        // Unsigned subtraction keeps the age right when frame_counter wraps. Entries younger than
        // 31 frames stay, even if the map remains above 256.
        std::erase_if(fire_takeover, [&](const auto& e) { return frame_counter - e.second.frame >= 31; });
    }
    light_count = 0;
}

void EffectFrame::group(FxKind kind, const float* pos, float radius, const float* vel, float spread,
                        const float* colour, float heat, float size, float life, float opacity, std::uint32_t count,
                        std::uint32_t seed) {
    if (count == 0 || groups.size() >= kMaxGroups) return;
    FxGroup g{};
    for (int i = 0; i < 3; ++i) {
        g.pos_radius[i] = pos[i];
        g.vel_spread[i] = vel[i];
        g.col_heat[i] = colour[i];
    }
    g.pos_radius[3] = radius;
    g.vel_spread[3] = spread;
    g.col_heat[3] = heat;
    g.size_life[0] = size;
    g.size_life[1] = life;
    g.extra[0] = opacity;
    g.kcfs[0] = static_cast<std::uint32_t>(kind);
    g.kcfs[1] = count;
    g.kcfs[3] = seed;
    groups.push_back(g);
    // Only accepted groups count here; the requested budget is not checked in this method.
    spawned += count;
}

void EffectFrame::keep_lights(const std::vector<Light>& lights) {
    const std::size_t n = std::min(lights.size(), kMaxLights);
    std::copy(lights.begin(), lights.begin() + static_cast<std::ptrdiff_t>(n), effect_lights);
    light_count = static_cast<std::uint32_t>(n);
}

}  // namespace qel::effects
