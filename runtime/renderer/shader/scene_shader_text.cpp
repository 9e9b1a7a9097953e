// The scene shader's main file and its expanded text.
#include "runtime/renderer/shader/scene_shader_text.h"

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::scene_render {

std::string_view scene_shader_main_text() { return *gpu::embedded_shader_file(kSceneShaderFile); }

std::string scene_shader_base_text() { return gpu::shader_text(kSceneShaderFile); }

}  // namespace qel::scene_render
