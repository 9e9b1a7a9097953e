/*
 * Computes a gusting wind from realm, position and time, and emits the particle streams of the
 * current weather kind from a constant table. The wind reaches the emitter through WeatherInput,
 * where it both shifts the spawn area and drives the velocity, so scene_wind_for has to fill it
 * before emit_weather runs. On normal frames the spawn book turns rates into counts; on a restart
 * frame the counts come straight from the rates and the book is not called.
 */
#include "runtime/renderer/effects/remade_game_effects/weather_effects.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

namespace {

// Angles in radians, indexed by realm like the speeds below; entry 0 serves realms outside 1 to
// 11.
constexpr float kWindAngle[12] = {0.6f, 0.75f, 0.45f, 1.1f, 0.35f, 0.85f, 1.35f, 0.95f, 0.55f, 0.25f, 1.65f, 0.15f};
constexpr float kWindSpeed[12] = {0.8f, 1.4f, 2.4f, 2.6f, 0.9f, 0.5f, 1.7f, 1.6f, 2.2f, 3.1f, 0.7f, 3.4f};

// One weather stream: position (kx wx, dy, kx wz) (dy_restart on a restart
// frame), velocity (ax wx + bx, vy, ax wz + bz).
struct WeatherStream {
    int kind;
    // Forms the low part of the spawn book key, so it must stay unique across the table, not just
    // within one kind.
    std::uint32_t stream;
    FxKind fx;
    float rate1, rate2;  // per intensity at weather levels 1 and 2 (0: not at that level)
    // A negative kx moves the spawn area upwind, so that drifting particles are carried back over
    // the centre.
    float kx, dy, dy_restart;
    float radius;
    float ax, bx, vy, bz;
    float spread;
    float colour[3];
    float heat, size, life, opacity;
    // When false, intensity thins the stream through its count alone; when true, it fades each
    // particle as well.
    bool opacity_by_intensity;
    std::uint32_t salt;
};

constexpr WeatherStream kStreams[] = {
    {1, 1, FxKind::precipitation, 560, 560, -0.65f, 21, 10, 34, 1.25f, 0.85f, -15.5f, 0.45f, 0.95f, {0.64f, 0.75f, 0.9f}, 1, 0.056f, 1.65f, 0.4f, true, 0x8E3BF8B0u},
    {1, 2, FxKind::precipitation, 150, 320, -0.35f, 14, 7.5f, 22, 1.25f, 0.85f, -15.5f, 0.45f, 0.75f, {0.64f, 0.75f, 0.9f}, 1, 0.044f, 1.35f, 0.36f, true, 0x0426263Bu},
    {1, 8, FxKind::mote, 60, 125, 0, 0.2f, 0.2f, 24, 0.18f, 0, 1.35f, 0, 0.85f, {0.72f, 0.82f, 0.95f}, 0, 0.05f, 0.22f, 0.42f, true, 0x38AD61F1u},
    {1, 9, FxKind::smoke, 0, 14, -0.8f, 1.1f, 1.1f, 28, 1.15f, 0.6f, 0.08f, 0.3f, 0.7f, {0.42f, 0.48f, 0.58f}, 0, 2.2f, 2.8f, 0.065f, true, 0xBE99AF78u},
    {2, 3, FxKind::precipitation, 240, 240, -1.1f, 17, 9, 34, 1.9f, 1.8f, -2.2f, 0.7f, 1.5f, {0.86f, 0.93f, 1.0f}, 0, 0.095f, 3.8f, 0.56f, true, 0x9A126DA2u},
    {2, 10, FxKind::precipitation, 100, 200, -1.3f, 7, 7, 30, 2.5f, 2.6f, -1.6f, 1.1f, 1.3f, {0.86f, 0.93f, 1.0f}, 0, 0.055f, 2.9f, 0.42f, true, 0x3485DAE3u},
    {3, 4, FxKind::ember, 125, 125, 0, 5, 5, 30, 1.1f, 0, 2.5f, 0, 1.8f, {1.0f, 0.44f, 0.1f}, 1, 0.085f, 2.9f, 0.88f, false, 0x10FE9B15u},
    {3, 11, FxKind::ember, 0, 75, 0, 2.5f, 2.5f, 24, 1.1f, 0, 2.5f, 0, 2.1f, {1.0f, 0.24f, 0.05f}, 1, 0.062f, 2.4f, 0.82f, false, 0x4B70006Au},
    {3, 5, FxKind::ash, 135, 135, 0, 12, 12, 36, 1.25f, 0, -0.75f, 0, 1.1f, {0.13f, 0.1f, 0.09f}, 0.85f, 0.19f, 4.4f, 0.74f, false, 0x96EAC69Cu},
    {4, 6, FxKind::smoke, 32, 32, -1.5f, 1.8f, 1.8f, 34, 2.6f, 3.2f, -0.35f, 0.85f, 1.3f, {0.84f, 0.66f, 0.42f}, 0, 2.4f, 3.2f, 0.11f, true, 0x2CD50C07u},
    {4, 7, FxKind::precipitation, 210, 210, -1.2f, 5, 5, 34, 2.6f, 3.2f, -0.35f, 0.85f, 1.5f, {0.84f, 0.66f, 0.42f}, 0.35f, 0.052f, 2.2f, 0.24f, true, 0xA2C13B8Eu},
};

}  // namespace

SceneWind scene_wind_for(int realm, const float* c, float time) {
    const int i = realm >= 1 && realm <= 11 ? realm : 0;
    const float a = kWindAngle[i];
    SceneWind w;
    w.dir_x = std::cos(a);
    w.dir_z = std::sin(a);
    w.speed = kWindSpeed[i];
    // The centre's distance along the wind direction. Subtracting it in the phases below makes the
    // gusts travel downwind, the slower wave at 0.37 / 0.045, about 8.2 units per second.
    const float r = c[0] * w.dir_x + c[2] * w.dir_z;
    // The amplitudes 0.32 and 0.18 add up to 0.5, so the sum already spans 0 to 1 and the clamp
    // only catches rounding.
    w.gust = std::clamp(0.5f + 0.32f * std::sin(0.37f * time - 0.045f * r) +
                            0.18f * std::sin(0.83f * time - 0.11f * r + 1.7f),
                        0.0f, 1.0f);
    // The wind never drops to zero: it ranges from 0.55 to 1.5 times the base speed, which for
    // entry 0 is 0.44 to 1.2.
    const float living = w.speed * (0.95f * w.gust + 0.55f);
    w.wx = living * w.dir_x;
    w.wz = living * w.dir_z;
    return w;
}

bool weather_runs(const WeatherInput& w) { return w.level > 0 && w.kind != 0 && w.intensity > 0.05f; }

std::uint32_t emit_weather(EffectFrame& fx, const WeatherInput& w) {
    const bool restart = fx.clear_request;
    // The fixed step lets a restart frame pass the test below even when dt is 0. It does not enter
    // the restart count.
    const float d = restart ? 0.35f : fx.dt;
    // Written as !(d > 0) so that a NaN step is refused along with zero and negative ones.
    if (!weather_runs(w) || !(d > 0)) return 0;
    const float I = w.intensity;
    const float wx = w.wind.wx, wz = w.wind.wz;
    std::uint32_t total = 0;
    for (const WeatherStream& s : kStreams) {
        if (s.kind != w.kind) continue;
        const float per = w.level >= 2 ? s.rate2 : s.rate1;
        if (per <= 0) continue;
        const float R = per * I;
        const std::uint64_t key = (0x57454154ull << 32) + s.stream;
        std::uint32_t count = 0;
        if (restart) {
            // Lays about 0.45 seconds' worth of the stream at once. Rain at 560 and intensity 0.5
            // gives 126 particles; at intensity 1 the 252 are cut to 220, and weak streams are
            // raised to 24.
            count = std::clamp(static_cast<std::uint32_t>(0.45f * R), 24u, 220u);
        } else {
            // The cap bounds what one stream can add after a long frame; the excess is not kept
            // here.
            count = std::min(fx.spawn_book.accumulate(key, R, d, fx.frame_counter), 96u);
        }
        if (count == 0) continue;
        const float pos[3] = {w.centre[0] + s.kx * wx, w.floor + (restart ? s.dy_restart : s.dy),
                              w.centre[2] + s.kx * wz};
        // bx and bz are a constant push that remains without wind. For the first rain stream, wx =
        // 1 gives 1.25 + 0.85 = 2.1 along x.
        const float vel[3] = {s.ax * wx + s.bx, s.vy, s.ax * wz + s.bz};
        const std::size_t before = fx.groups.size();
        fx.group(s.fx, pos, s.radius, vel, s.spread, s.colour, s.heat, s.size, s.life,
                 s.opacity * (s.opacity_by_intensity ? I : 1.0f), count,
                 fx_mix(fx.frame_counter * 0x9E3779B1u ^ s.salt));
        // The group call may append nothing, so growth is checked before touching back();
        // otherwise the restart mark would land on some earlier group, and the total would include
        // particles that were not taken.
        if (fx.groups.size() > before) {
            if (restart) fx.groups.back().extra[1] = 1;
            total += count;
        }
    }
    return total;
}

}  // namespace qel::effects
