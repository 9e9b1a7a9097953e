// The ambient living air of each realm: drifting motes and spores, falling
// ash and leaves, rising embers, drizzle and snow where the weather is dry,
// and fireflies in the swamp, around the weather's centre; and where that
// centre, the ground under it and the realm come from.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/weather_effects.h"

namespace qel::effects {

// The living-air amount of an option text: unset or empty 1, else the
// number clamped to 0..3.
float living_air_amount(const char* text);

// The realm of the scene: the frame's realm when not negative, else the
// game's realm word in the attract and gameplay modes when below 256; -1:
// none.
int scene_realm(int frame_realm, std::uint32_t mode, std::uint32_t realm_word);

// The weather's centre: the camera target, or when that is exactly the
// origin the point 28 units ahead of the camera.
void weather_centre(const float* camera_target, const float (&view_to_world)[3][4], float* out);
// The ground under the centre: the frame's floor when valid, else 4 below.
float weather_floor(const float* centre, bool floor_valid, float floor);

struct LivingAirInput {
    float amount = 1;      // the living-air amount
    int fx_level = 1;      // the GPU effects level (not 0)
    float load_scale = 1;
    int realm = -1;
    int level_kind = 0;    // the low byte of the game's level number
    bool dry = true;       // the weather does not run this frame
    float centre[3] = {};
    float floor = 0;
    SceneWind wind;
};

// Emits the realm's streams (each at most 48 particles, outside the
// budget); returns the particles requested. Nothing when dt is 0.
std::uint32_t emit_living_air(EffectFrame& fx, const LivingAirInput& in);

}  // namespace qel::effects
