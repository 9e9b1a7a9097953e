// The glow step's additive light: the starburst flashes of bursts and the
// combat accents (spark trails with impact sparkles, sprays, rings of rays,
// expanding and shrinking ground rings).
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"

namespace qel::effects {

// Vertices an accent may write (its share of the glow step's reservation).
std::uint32_t accent_allowance(std::uint32_t kind, bool low_detail);
// Low detail for the whole frame: load scale below 0.75 or more than 16 accents.
bool accents_low_detail(float load_scale, std::size_t accents);

// Each returns the vertices written.
std::uint32_t draw_burst_flash(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                               const gore::GoreBurst& burst);  // 36 for a live kind-6 burst
std::uint32_t draw_accent(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                          const gore::CombatAccent& accent, bool low_detail);

// The streaks of light out of a materialising creature (at most 60
// vertices, never more than `room`). The event's `monster_size` is its
// height and `size` its radius.
std::uint32_t draw_summon(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                          const gore::SummonEvent& event, std::uint32_t room);

}  // namespace qel::effects
