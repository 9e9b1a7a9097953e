// The shader texts of the ray-traced lighting's passes, entry points and
// variants chosen by macros: the HLSL of the passes that trace no rays, and
// the GLSL (GL_EXT_ray_query) of those that do, one entry point per build
// chosen by ENTRY_<name>; HLSL front ends have no inline ray queries.
#pragma once

#include <string_view>

namespace qel::rt {

std::string_view rt_shader_text();
std::string_view rt_traced_text();

}  // namespace qel::rt
