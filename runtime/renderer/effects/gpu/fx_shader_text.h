// The effect shader: one HLSL text with the particle simulation (CSSim,
// CSClear), the particle drawing (VSParticle, PSParticle, PSParticleMask)
// and the functions they share (projection, fog, scene depth, key-light
// occlusion, lighting, noise). FX_SAMPLES (the scene's sample count) is
// defined by the compiler; above 1 the scene depth is read multisampled.
#pragma once

#include <string_view>

namespace qel::effects {

std::string_view fx_shader_text();
// The shared part of the text (resources, projection, fog, scene depth,
// lighting, noise), which other effect shaders start from.
std::string_view fx_common_text();
// The drawing part of the text (VSParticle, PSParticle, PSParticleMask).
std::string_view fx_draw_text();
// The decal part of the text (VSDecal, PSDecal).
std::string_view fx_decal_text();

}  // namespace qel::effects
