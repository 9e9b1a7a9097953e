/*
 * Averages the pass times summed in total_ms_ over frames_, both cleared together once a batch is
 * full.
 */
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_timing.h"

#include <cstdio>

namespace qel::effects {

bool pickup_fx_wanted(const char* value) { return value == nullptr || value[0] != '0'; }

std::optional<std::string> PickupFxTiming::add(double ms, std::uint32_t effects, int log_level) {
    total_ms_ += ms;
    if (++frames_ < kFrames) return std::nullopt;
    std::optional<std::string> line;
    if (log_level >= 1) {
        char text[128];
        std::snprintf(text, sizeof text, "pickup fx: %u effects, GPU %.4f ms per frame (mean of %u)\n", effects,
                      total_ms_ / frames_, frames_);
        line = text;
    }
    // The reset also runs with logging off, so raising the level later never reports a mean over
    // more than 60 frames.
    total_ms_ = 0;
    frames_ = 0;
    return line;
}

}  // namespace qel::effects
