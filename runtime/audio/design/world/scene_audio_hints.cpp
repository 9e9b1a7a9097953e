// The lock-free values shared between the scene renderer and the sound engine.
#include "runtime/audio/design/world/scene_audio_hints.h"

namespace qel {
namespace scene_render {

namespace weather {
WeatherChannel& live_channel() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static WeatherChannel channel;
    return channel;
}
}  // namespace weather

std::atomic<float>& scene_wind_gust_live() {
    // process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
    static std::atomic<float> gust{0.5f};
    return gust;
}

}  // namespace scene_render

namespace surface_hints {
// process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
WaterHints g_water{.level = -1, .generation = 0, .count = 0, .boxes = {}};
std::mutex g_water_mutex;
}  // namespace surface_hints

// process-wide: the ambience gain every sound engine's mixer applies
std::atomic<float> g_ambience_gain{1.0f};

}  // namespace qel
