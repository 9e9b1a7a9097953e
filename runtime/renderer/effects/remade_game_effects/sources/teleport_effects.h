// Teleports: a vortex of mist turning around the site (gathering while a
// hero charges, blooming outward where one vanished), arcane ribbons, shock
// rings, a flash and burst on the frame it fires, and rising motes; pads
// keep a slow ring of mist. Teleports have a particle limit of their own.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

namespace qel::effects {

enum class TeleportKind : std::uint8_t { charge, vanish, destination, left_behind, ended, arrival, pad };

// A teleport site as the teleport tracker reports it.
struct TeleportSiteRec {
    std::uint64_t key = 0;
    TeleportKind kind = TeleportKind::charge;
    bool started = false;  // true on the frame the site appears
    bool burst = false;    // true on the frame the teleport fires
    float pos[3] = {};
    float size = 0;
    float spread = 0;
    float progress = 0;
    float intensity = 0;
};

// Emits the groups of every site in order; returns the teleport particles
// of the frame (limit 340 at the high level, else 170).
std::uint32_t emit_teleports(FxSourceContext& ctx, std::span<const TeleportSiteRec> sites);

}  // namespace qel::effects
