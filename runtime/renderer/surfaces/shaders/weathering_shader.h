// The weathering block of the scene shader: HLSL placed before shade_pixel
// when weathering is on. It gives `weathering_apply` (a lit pixel's colour,
// normal and roughness weathered in world space) and `weathering_gbuffer`
// (the same change on the ray-traced G-buffer).
#pragma once

#include <string_view>

namespace qel::scene_render::surfaces {

std::string_view weathering_shader_text();

}  // namespace qel::scene_render::surfaces
