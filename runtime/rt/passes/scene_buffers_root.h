// The root signature shared by the traced passes that read the scene's
// buffers: b0 the constants, t0..t3 the scene, records, vertex and index
// buffers, s0 linear wrap and s1 linear clamp; their textures come through
// heap slots.
#pragma once

#include "runtime/gpu/device/device.h"

namespace qel::rt {

// `clamp_wraps_w`: s1 wraps in w (the water's layered lookups) instead of
// clamping in all three directions.
gpu::RootSignatureDesc scene_buffers_root(bool clamp_wraps_w);

}  // namespace qel::rt
