// The pickup effect shader (after the effect shader's shared part): the
// vertex shader VSPickup, the pixel shader PSPickup (every effect kind; with
// PFX_KIND defined only that kind's code) and the reactive-mask shader
// PSPickupMask. FX_SAMPLES is the scene's sample count.
#include "fx_common.hlsli"
#include "pickup_frame.hlsli"
#include "pickup_style.hlsli"
#include "pickup_model.hlsli"
#include "pickup_pixel.hlsli"
