// The pickup effects' switch and their GPU timing log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qel::effects {

// Pickup effects stay off only when QEL_SCENE_PICKUP_FX's value (null:
// unset) begins with "0".
bool pickup_fx_wanted(const char* value);

// The mean GPU time of the pass over 60 drawn frames.
class PickupFxTiming {
public:
    static constexpr std::uint32_t kFrames = 60;
    // One frame that drew `effects` instances in `ms`; every 60th frame
    // gives the log line (with log level 1 or more) and starts again.
    std::optional<std::string> add(double ms, std::uint32_t effects, int log_level);

private:
    double total_ms_ = 0;
    std::uint32_t frames_ = 0;
};

}  // namespace qel::effects
