/*
 * Loads the character HLSL text on the first call and hands out views of that one static string.
 */
#include "runtime/renderer/surfaces/shaders/character_shader.h"

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::scene_render::surfaces {
std::string_view character_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/surfaces/shaders/character.hlsli");
    return text;
}

}  // namespace qel::scene_render::surfaces
