// The gore tracker's two settings: the gore level (with Off) and the word of
// enhancement bits, each bit one PC setting that is switched on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/scene/gore_hooks.h"

namespace qel::gore {

enum class GoreLevel : uint8_t { off = 0, low = 1, medium = 2, high = 3, extreme = 4 };

namespace enhance {
constexpr uint32_t damage_reactions = 0x001;
constexpr uint32_t death_spectacle = 0x002;
constexpr uint32_t realm_atmosphere = 0x008;
constexpr uint32_t battle_marks = 0x010;
constexpr uint32_t ground_mist = 0x020;
constexpr uint32_t projectile_feedback = 0x080;
constexpr uint32_t keep_hero_weapon = 0x100;
constexpr uint32_t summoning_effects = 0x200;
constexpr uint32_t dismemberment = 0x400;
}  // namespace enhance

// The level named by the scene setting's text ("Off", "Low", "Medium",
// "High", "Extreme", in any case); nothing for any other text.
std::optional<GoreLevel> gore_level_from_text(std::string_view text);

// The capture's level mapped onto the tracker's levels (a word outside the
// five levels counts as Off).
GoreLevel gore_level_from_capture(scene::GoreLevel level);

// Caps of the persistent gore at a level (the newest elements are kept).
struct GoreCaps {
    uint32_t pools, impact_pools, fragments, drops, splashes, ribbons, bursts, flashes;
};
GoreCaps gore_caps(GoreLevel level);

}  // namespace qel::gore
