// The shader texts of the ray-traced lighting's passes, entry points and
// variants chosen by macros: the HLSL of the passes that trace no rays, and
// the GLSL (GL_EXT_ray_query) of those that do, one entry point per build
// chosen by ENTRY_<name>; HLSL front ends have no inline ray queries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::rt {

std::string_view rt_shader_text();
std::string_view rt_traced_text();
// The GLSL every traced pass includes as "rt_scene.glsl": the scene, its
// records and the heap, and the queries made of them.
std::string_view rt_scene_text();
// The texts a traced pass's GLSL includes, for its compile request.
std::vector<std::pair<std::string, std::string_view>> rt_traced_includes();

}  // namespace qel::rt
