// The scene shader's main file and its expanded text.
#include "runtime/renderer/shader/scene_shader_text.h"

#include "runtime/renderer/shader/scene_shader_sources.h"

namespace qel::scene_render {

std::string_view scene_shader_main_text() { return *embedded_scene_file("scene.hlsl"); }

std::string scene_shader_base_text() { return expand_includes(scene_shader_main_text(), {}).text; }

}  // namespace qel::scene_render
