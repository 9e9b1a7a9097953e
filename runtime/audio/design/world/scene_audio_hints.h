// Values the scene renderer hands the sound engine without locks: the live
// weather channel, the wind gust strength, and the ambience volume setting.
#pragma once

#include <atomic>
#include <cstdint>

namespace qel {
namespace scene_render {

struct WeatherChannel {
    std::atomic<std::int32_t> kind{0};     // 1..4 a weather kind, 1 the one with thunder
    std::atomic<float> intensity{0.0f};    // 0..1
    std::atomic<float> storm{0.0f};        // above 0.35 counts as a storm
    std::atomic<std::uint64_t> stamp{0};   // steady-clock milliseconds of the last write, 0 = never
};

namespace weather {
WeatherChannel& live_channel();
}  // namespace weather

// Wind gust strength 0..1 (0.5 before the first write).
std::atomic<float>& scene_wind_gust_live();

// Steady-clock milliseconds as the weather channel stamps them.
std::uint64_t steady_ms();

}  // namespace scene_render

// The ambience gain every engine's mixer applies (1.0 by default).
extern std::atomic<float> g_ambience_gain;

}  // namespace qel
