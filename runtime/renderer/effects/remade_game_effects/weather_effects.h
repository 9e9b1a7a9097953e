// The scene's wind and dynamic weather: each realm has its wind direction
// and speed, with gusts that roll across the world; the realm's weather
// (rain, snow, embers, sand) falls as particles around the camera's centre,
// and on a restart frame it is laid pre-warmed (mid-flight) so the sky does
// not start empty.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"

namespace qel::effects {

// The wind of a frame.
struct SceneWind {
    float dir_x = 0.83f, dir_z = 0.56f;  // unit direction in the ground plane
    float speed = 1.0f;
    float gust = 0.5f;  // 0..1
    float wx = 0, wz = 0;  // this frame's living wind
};

// The wind of a realm (negative: none) at a centre point and game time.
SceneWind scene_wind_for(int realm, const float* centre, float time);

struct WeatherInput {
    int level = 0;         // the weather level, 0..2
    int kind = 0;          // 1 rain, 2 snow, 3 embers, 4 sand
    float intensity = 0;
    float centre[3] = {};  // the weather's centre (x, z used)
    float floor = 0;       // the floor height under it
    SceneWind wind;
};

// Whether the weather runs this frame (level, kind and intensity; the step
// is the effect frame's).
bool weather_runs(const WeatherInput& w);
// Emits the weather's groups; returns the particles requested.
std::uint32_t emit_weather(EffectFrame& fx, const WeatherInput& w);

}  // namespace qel::effects
