// The lock-free values shared between the scene renderer and the sound engine.
#include "runtime/audio/design/world/scene_audio_hints.h"

namespace qel {
namespace scene_render {

namespace weather {
WeatherChannel& live_channel() {
    static WeatherChannel channel;
    return channel;
}
}  // namespace weather

std::atomic<float>& scene_wind_gust_live() {
    static std::atomic<float> gust{0.5f};
    return gust;
}

}  // namespace scene_render

namespace surface_hints {
WaterHints g_water{.level = -1, .generation = 0, .count = 0, .boxes = {}};
std::mutex g_water_mutex;
}  // namespace surface_hints

std::atomic<float> g_ambience_gain{1.0f};

}  // namespace qel
