// The far-art sampling of the scene shader: magnified textures of surfaces
// beyond the sky's backdrop band (the frame constants' bloom.y..bloom.z,
// view distance) are sampled with a Catmull-Rom bicubic from five bilinear
// taps instead of the plain bilinear sample, clamped to the taps' range so
// no halo forms; at the ultra level a share of the high-pass sharpens it.
#pragma once

#include <string>

namespace qel::atmosphere {

// The HLSL block placed in front of the scene shader's fog_factor: the
// function sample_tex_far(t, clamp_s, clamp_t, uv, dx, dy, i), which returns
// what sample_grad(t, clamp_s, clamp_t, uv, dx, dy) does outside the band.
// Expects SKY_BACKDROP_ULTRA defined to 0 or 1.
const std::string& sky_backdrop_block();

}  // namespace qel::atmosphere
