// The gore profile of each monster kind: what its body is made of, the
// colours of its fluid and its pieces, the base counts of a death's drops and
// fragments, its gore size and whether its body bursts apart. The table is
// compiled in; a kind outside it uses the statue's row.
#pragma once

#include <cstdint>

#include "runtime/scene/gore/gore_state.h"

namespace qel::gore {

constexpr uint32_t kGoreProfiles = 41;
constexpr uint32_t kFallbackProfile = 25;

struct GoreProfile {
    const char* name;
    GoreMaterial material;
    float fluid_colour[3];
    float chunk_colour[3];
    uint8_t drop_count;
    uint8_t chunk_count;
    float gore_scale;
    bool explodes;
};

// The row of a monster kind as the game's record holds it (any 32-bit value).
const GoreProfile& gore_profile(uint32_t kind);

// A profile's colour class: the number of its material.
uint8_t colour_class(const GoreProfile& profile);

// The glow colour of the summons of a monster kind: one violet for the
// sorcerous kinds (told by name), otherwise by the colour class of its
// profile.
void summon_colour(uint32_t kind, float rgb[3]);

// The sound cue of a fragment of that material landing; null for none.
const char* landing_cue(GoreMaterial material);

}  // namespace qel::gore
