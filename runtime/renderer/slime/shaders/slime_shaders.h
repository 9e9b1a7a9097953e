// The living-slime blocks of the scene shader: HLSL placed before its
// shade_pixel function while the feature is on. The slime block lights and
// wets the floor near slimes (glow, contact shadow, trails, splats), turns
// acid trap pools into turning goo, and (compiled with QEL_SLIME) draws a
// slime card as a ray-marched dome of goo with its own depth. The spawner
// block reshades the slime generators as living goo and stains and lights
// the floor around them.
#pragma once

#include <string_view>

namespace qel::slime {

// The scene shader's assembly places them (the slime and spawner inserts).
std::string_view slime_shader_text();
std::string_view spawner_shader_text();

}  // namespace qel::slime
