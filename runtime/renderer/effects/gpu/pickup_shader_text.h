// The pickup effect shader: one HLSL text (after the effect shader's shared
// part) with the vertex shader VSPickup (an effect quad and a light-pool
// quad per instance), the pixel shader PSPickup (every effect kind; with
// PFX_KIND defined only that kind's code) and the reactive-mask shader
// PSPickupMask. FX_SAMPLES is the scene's sample count.
#pragma once

#include <string_view>

namespace qel::effects {

std::string_view pickup_shader_text();
// The parts the whole text is made of.
std::string_view pickup_frame_text();      // resources, shared functions, VSPickup
std::string_view pickup_style_text();      // kinds 0 to 15
std::string_view pickup_model_text();      // kinds 16 to 23
std::string_view pickup_pixel_text();      // PSPickup, PSPickupMask

}  // namespace qel::effects
