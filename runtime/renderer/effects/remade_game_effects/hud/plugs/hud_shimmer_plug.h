// The HUD's turbo cues in the frame: the renderer's state of them (the HUD
// kind cache, the players' cue states, the options and this frame's
// elements). The renderer makes it at construction while the turbo-cue
// player mask is not 0; the 2D pass asks it for the HUD kind of each drawn
// blit and hands it the drawn HUD rectangles, and the cues are drawn right
// after the HUD blits (effects/remade_game_effects/hud/plugs/hud_shimmer_plug.cpp).
#pragma once

#include <vector>

#include "runtime/renderer/effects/remade_game_effects/hud/turbo_shimmer.h"

namespace qel::scene_render {

struct HudShimmerState {
    effects::HudKindCache kinds;
    effects::TurboShimmer shimmer;
    effects::TurboShimmer::Options options;
    bool log = false;  // QEL_SCENE_TURBO_CUES_LOG
    std::vector<effects::HudElement> elements;
};

}  // namespace qel::scene_render
