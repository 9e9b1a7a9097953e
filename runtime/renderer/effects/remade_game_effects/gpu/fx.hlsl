// The effect shader: the particle simulation (CSSim, CSClear), the particle
// drawing (VSParticle, PSParticle, PSParticleMask) and the decals (VSDecal,
// PSDecal). FX_SAMPLES (the scene's sample count) is defined by the compiler.
#include "fx_common.hlsli"
#include "fx_sim.hlsli"
#include "fx_draw.hlsli"
#include "fx_decal.hlsli"
