/*
 * Copies what a captured frame, its view and a few guest words hold into the effect gatherer's
 * input, and turns a dynamic-light list into effect lights. A missing frame or view leaves its
 * part of the input as the caller had it, while realm, level kind and weather are written on each
 * call. The weather comes last because its profile is looked up by the realm and level kind just
 * stored.
 */
#include "runtime/renderer/core/plugs/fx_frame_inputs.h"

#include <algorithm>

#include "runtime/renderer/effects/sources/living_air.h"
#include "runtime/renderer/states/draw_state.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/weathering.h"

namespace qel::scene_render {

namespace {

namespace character = surfaces::character;
namespace weathering = surfaces::weathering;
namespace weather = surfaces::weather;

std::uint32_t guest_word(const scene::GuestRam& ram, std::uint32_t address) {
    return ram.base != nullptr ? ram.u32(address) : 0;
}

}  // namespace

void fill_fx_frame_inputs(const FxFrameSource& s, effects::FxGatherInput& in) {
    if (s.frame != nullptr) {
        in.psys.systems = s.frame->particle_systems;
        in.psys.particles = s.frame->particles;
        // The blend factors the captured particle pass draws the system with.
        in.psys.blend = [](const scene::ParticleSystem& system) {
            const DrawStateA state = particle_state(system.h_2c, system.flags);
            return std::pair<std::uint8_t, std::uint8_t>{state.blend_src, state.blend_dst};
        };
    }
    if (s.view != nullptr) {
        in.psys.x_scale = s.view->x_scale;
        // Row r: the r-th components of the axis images and of the position.
        const Mat34& m = s.view->camera;
        for (std::size_t r = 0; r < 3; ++r) {
            // The camera holds three axes and then the position as triples, so this transposes:
            // row 1 takes m[1], m[4], m[7] and m[10], the position's y.
            for (std::size_t c = 0; c < 4; ++c) in.view_to_world[r][c] = m[3 * c + r];
        }
    }
    // The capture carries no realm number: the guest's realm word decides.
    in.realm = effects::scene_realm(-1, s.mode, guest_word(s.ram, kRealmWordAddress));
    // Only the low byte counts: a word of 0x0102 gives level kind 2.
    in.level_kind = int(guest_word(s.ram, character::kLevelNumber) & 0xFFu);
    in.weather_level = s.weather_level;
    // Cleared first, so a reused input does not carry old weather into a mode outside play.
    in.weather_kind = 0;
    in.weather_intensity = 0;
    if (weathering::play_state(s.mode) && s.ram.base != nullptr) {
        const weather::Profile p = weather::profile_for(in.realm, in.level_kind, s.weather_level);
        in.weather_kind = int(p.kind);
        in.weather_intensity = p.intensity;
    }
}

void effect_lights(const rt::Params& list, std::vector<effects::EffectFrame::Light>& out) {
    out.clear();
    // The inner minimum keeps the index inside the fixed array even if the count is too large; a
    // count of 40 yields at most 16 lights.
    const std::uint32_t n = std::min<std::uint32_t>(std::min(list.light_count, rt::Params::kMaxLights), 16);
    for (std::uint32_t i = 0; i < n; ++i) {
        const rt::Params::Light& l = list.lights[i];
        effects::EffectFrame::Light e;
        for (std::size_t c = 0; c < 3; ++c) {
            e.pos_range[c] = l.pos[c];
            e.colour_intensity[c] = l.color[c];
        }
        e.pos_range[3] = l.range;
        e.colour_intensity[3] = l.intensity;
        out.push_back(e);
    }
}

}  // namespace qel::scene_render
