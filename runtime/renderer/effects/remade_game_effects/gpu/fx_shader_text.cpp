// The effect shaders' texts, from the built-in shader files.
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shader_text.h"

#include <string>

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::effects {

std::string_view fx_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/remade_game_effects/gpu/fx.hlsl");
    return text;
}

std::string_view pickup_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/remade_game_effects/gpu/pickup.hlsl");
    return text;
}

}  // namespace qel::effects
