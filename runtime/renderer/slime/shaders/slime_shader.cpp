/*
 * Reads the slime shader text once and hands out views of the kept copy.
 */
#include "runtime/renderer/slime/shaders/slime_shaders.h"

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::slime {
std::string_view slime_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/slime/shaders/slime.hlsli");
    return text;
}

}  // namespace qel::slime
