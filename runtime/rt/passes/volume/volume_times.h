// GPU times of a volume frame (the volume, its contact shadows and the
// apply), split from the frame's four timestamps. Used by the traced volume
// and by the screen-space fog passes, which stamp their frames alike.
#pragma once

#include <cstdint>

namespace qel::rt {

struct VolumeTimes {
    double volume_ms = 0, contact_ms = 0, apply_ms = 0;
};

// Fills `out` from four timestamps at `frequency` ticks per second when they
// are in order and span less than a second (else `out` keeps its values and
// false is returned); with QEL_SCENE_FOG_TIMING set, prints the new times.
bool split_volume_stamps(const std::uint64_t (&t)[4], std::uint64_t frequency, VolumeTimes& out);

}  // namespace qel::rt
