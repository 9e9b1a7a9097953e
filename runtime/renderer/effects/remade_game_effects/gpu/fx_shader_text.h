// The texts of the effect shaders (fx.hlsl, pickup.hlsl and the parts they
// include). FX_SAMPLES (the scene's sample count) is defined by the
// compiler; above 1 the scene depth is read multisampled.
#pragma once

#include <string_view>

namespace qel::effects {

// The effect shader: the particle simulation (CSSim, CSClear), the particle
// drawing (VSParticle, PSParticle, PSParticleMask) and the decals (VSDecal,
// PSDecal).
std::string_view fx_shader_text();

// The pickup effect shader: VSPickup, PSPickup (every effect kind; with
// PFX_KIND defined only that kind's code) and PSPickupMask.
std::string_view pickup_shader_text();

}  // namespace qel::effects
