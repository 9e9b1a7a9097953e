// Values the scene renderer hands the sound engine: without locks the live
// weather channel, the wind gust strength and the ambience volume setting;
// under their own mutex the water surfaces of the current level.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "runtime/platform/process/steady_clock.h"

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
using qel::steady_ms;

}  // namespace scene_render

namespace surface_hints {

// The water surfaces of a level: the scene's fluid pass writes them under
// g_water_mutex at each scene frame (generation + 1 per write); the sound
// engine copies them when the generation changes.
struct WaterHints {
    std::int32_t level = -1;  // guest level word of the frame
    std::int32_t generation = -1;
    std::uint32_t count = 0;  // at most 8
    // min x, min y, min z, max x, max y (the water surface), max z
    std::array<std::array<float, 6>, 8> boxes{};
};

// process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
extern WaterHints g_water;
extern std::mutex g_water_mutex;

}  // namespace surface_hints

// The ambience gain every engine's mixer applies (1.0 by default).
// process-wide: the ambience gain every sound engine's mixer applies
extern std::atomic<float> g_ambience_gain;

}  // namespace qel
