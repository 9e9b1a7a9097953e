// The slime section of the scene shader's frame constants: the nearest
// glows with their floor points, up to six trails of the nearest slimes and
// up to eight goo splats, from the living-slime state of the frame.
#pragma once

#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/slime/living_slime.h"

namespace qel::slime {

// Fills slime_n, slime_glow, slime_foot, slime_m, slime_trail, slime_trail_b,
// slime_splat and slime_splat_p (with the options' glow fill and log line).
void fill_slime_frame(const LivingSlime& slime, scene_render::FrameCB& cb);

}  // namespace qel::slime
