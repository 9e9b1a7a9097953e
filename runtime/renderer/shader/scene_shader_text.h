// The embedded scene shader: scene.hlsl, which includes a file per stage of
// the scene renderer's core (scene vertex and pixel shaders, the G-buffer
// form, the tessellation and particle stages and the full-screen passes)
// and, each under its switch, the feature files that fill its hooks.
#pragma once

#include <string>
#include <string_view>

namespace qel::scene_render {

// The scene shader's main file by its name among the shader files.
constexpr std::string_view kSceneShaderFile = "runtime/renderer/shader/scene.hlsl";

// The main file as it is held, its includes not yet expanded.
std::string_view scene_shader_main_text();
// The base text: the main file with its includes expanded and no feature
// switched on.
std::string scene_shader_base_text();

}  // namespace qel::scene_render
