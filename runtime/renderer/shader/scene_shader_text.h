// The embedded scene shader: scene.hlsl, which includes a file per stage of
// the scene renderer's core (scene vertex and pixel shaders, the G-buffer
// form, the tessellation and particle stages and the full-screen passes).
#pragma once

#include <string>
#include <string_view>

namespace qel::scene_render {

// The main text as it is held, its includes not yet expanded.
std::string_view scene_shader_main_text();
// The base text (the main text with its includes expanded) before the
// feature inserts are placed into it.
std::string scene_shader_base_text();

// Anchors that the feature inserts are placed in front of.
constexpr std::string_view kShadePixelAnchor = "PsOut shade_pixel(VsOut i, out float3 base) {";
// Where the shading layers declare the inserted slime and spawner blocks
// that they call; the assembly defines QEL_SLIME_HOOKS / QEL_SPAWNER_HOOKS
// there when it put the blocks in.
constexpr std::string_view kLayerHooksAnchor = "// The inserted slime and spawner blocks follow this text";
constexpr std::string_view kColourBaseAnchor = "float4 colour_base(VsOut i, out float3 base) {";
constexpr std::string_view kFogFactorAnchor = "float fog_factor(float oow) {";

}  // namespace qel::scene_render
