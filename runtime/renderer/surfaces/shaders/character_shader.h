// The character block of the scene shader: HLSL placed before shade_pixel
// when character shading is on (the shader is then compiled with
// QEL_CHARACTER_SHADING). It classes a character pixel into skin, leather,
// hair, metal, gems and cloth (from its own texel rules or the draw's class
// map) and shades each class with its own lobes.
#pragma once

#include <string_view>

namespace qel::scene_render::surfaces {

std::string_view character_shader_text();

}  // namespace qel::scene_render::surfaces
